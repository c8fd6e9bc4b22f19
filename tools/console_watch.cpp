// tallywick-console watch: a live, in-place terminal view of the mixer strips with their
// meters, driven from the keyboard (select a strip, move its fader, mute or solo it, run the
// transport).

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console_client.h"
#include "console_commands.h"
#include "console_keys.h"
#include "console_session.h"
#include "strip_table.h"
#include "terminal_mode.h"

namespace tallywick {
namespace {

// Keys are read between these waits, so a longer slice would make the keyboard feel slower.
constexpr std::chrono::milliseconds kReceiveSlice{20};
constexpr std::chrono::milliseconds kRetryPause{1000};
// Fader keys pressed faster than snapshots arrive build on the last value sent, not on the
// older value the snapshot still shows.
constexpr std::chrono::milliseconds kFaderMemory{1000};
constexpr std::int32_t kMaxHalfSteps = 260;
constexpr std::int32_t kMasterTrack = -1;

// Builds the whole frame as one string and writes it at once. Overwriting from the home position,
// instead of clearing first, avoids a blank flash between frames.
void draw(const std::vector<std::string>& lines) {
  std::string screen = "\x1b[H";  // home; every line clears its own rest
  for (const std::string& line : lines) screen += line + "\x1b[K\n";
  screen += "\x1b[J";  // and whatever a longer previous frame left below
  std::fwrite(screen.data(), 1, screen.size(), stdout);
  std::fflush(stdout);
}

// One thread does everything in run(): read keys, renew the meter subscription, wait briefly for a
// message, redraw. Keys only send requests. Selection, mute and fader state are read back from the
// latest snapshot, so the strips on screen show what the server reports and not what was asked
// for.
class Watch {
 public:
  Watch(const ConsoleOptions& options, TerminalSession& terminal)
      : options_(options), terminal_(terminal) {}

  int run() {
    std::fputs("\x1b[2J", stdout);
    while (!terminal_.stop_requested() && !quit_) {
      // Until a session exists each pass ends at the continue below, so keys are not read here and
      // a stop request is what ends the loop.
      if (!client_.is_open() || !client_.in_session()) {
        draw({"TALLYWICK  connecting to " + options_.host + ":" + std::to_string(options_.port) +
              " ...",
              status_});
        if (!join()) {
          client_.close();
          pause_unless_stopping(kRetryPause);
        }
        continue;
      }
      // Other programs may have written on the screen during a suspension, so it is cleared and a
      // redraw is forced even if no message arrives.
      if (terminal_.take_resumed()) {
        std::fputs("\x1b[2J", stdout);
        dirty_ = true;
      }
      read_keys();
      if (quit_) break;
      // Called on every pass because strips and selection can change with any snapshot; it sends
      // nothing while the list stays the same.
      subscribe_meters();
      // The client acknowledges each snapshot and sends keepalives while it waits here.
      if (const auto message = client_.receive(kReceiveSlice)) on_message(*message);
      // However many changes a pass brings, it draws once. Without a snapshot dirty_ stays set, so
      // the first one to arrive is drawn.
      if (dirty_ && client_.latest_snapshot()) {
        draw(screen());
        dirty_ = false;
      }
    }
    client_.close();
    std::fputs("\n", stdout);
    return 0;
  }

 private:
  // Opens a connection and joins the session: resumes the previous one when there is one,
  // else says hello. False when the server cannot be reached or refuses.
  bool join() {
    // The new connection has to be told about the meters again. Clearing this makes
    // subscribe_meters() send the list even if it equals the previous one.
    subscribed_.reset();
    if (!client_.connect(options_.host, options_.port, options_.timeout)) return false;
    if (!client_.session_id().empty()) {
      const std::string session = client_.session_id();
      const std::string token = client_.reconnect_token();
      if (client_.reconnect(kClientVersion, session, token, options_.timeout) &&
          client_.in_session()) {
        return true;
      }
      // A failed resume may leave the connection unusable, so hello starts on a fresh one.
      if (!client_.connect(options_.host, options_.port, options_.timeout)) return false;
    }
    const auto reply = client_.hello(kClientVersion, options_.protocol_version, options_.timeout);
    // A reply without a session is a refusal. Its reason stays in status_, and run() shows it
    // under the "connecting" line on the next pass. With no reply at all, the older status
    // remains.
    if (reply && !client_.in_session()) {
      status_ = "hello refused: " + reply->field("reason").as_string();
    }
    return client_.in_session();
  }

  // Sleeps in 50 ms steps, so a stop request ends the one-second retry pause almost at once.
  void pause_unless_stopping(std::chrono::milliseconds pause) {
    const auto until = std::chrono::steady_clock::now() + pause;
    while (!terminal_.stop_requested() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::vector<std::string> screen() const {
    const VuView* meters = client_.latest_vu() ? &*client_.latest_vu() : nullptr;
    std::vector<std::string> lines = render_strip_table(*client_.latest_snapshot(), meters);
    lines.emplace_back();
    lines.push_back(status_);
    lines.emplace_back(watch_key_help());
    return lines;
  }

  // Only refusals reach the status line. A message without an "accepted" member counts as
  // accepted, so messages of other kinds are not taken for refusals.
  void on_message(const InboundMessage& message) {
    if (is_snapshot_type(message.type) || message.type == "vu_update") dirty_ = true;
    const bool refused = !message.field("accepted").as_bool(true);
    if (message.type == "channel_control_ack" && refused) {
      set_status("refused: " + message.field("control").as_string() + " (" +
                 message.field("reason").as_string() + ")");
    } else if (message.type == "transport_action_ack" && refused) {
      set_status("refused: " + message.field("action").as_string() + " (" +
                 message.field("reason").as_string() + ")");
    }
  }

  void set_status(std::string status) {
    status_ = std::move(status);
    dirty_ = true;
  }

  // Once the input has ended it is not read again, and the view goes on without a keyboard. Bytes
  // delivered by that last read are still decoded. After a quit key the remaining keys are
  // dropped.
  void read_keys() {
    if (input_ended_) return;
    const std::string bytes = terminal_.read_available(input_ended_);
    for (const Key key : keys_.feed(bytes)) {
      act(watch_binding(key));
      if (quit_) return;
    }
  }

  // Track indices the view can select, in screen order: the shown strips, then the master.
  std::vector<std::int32_t> positions() const {
    // With strips on tracks 4 and 7 and an unassigned one between them the result is 4, 7, -1. The
    // master is added last in every case, so the list is never empty; select_step() and
    // subscribe_meters() rely on both facts.
    std::vector<std::int32_t> tracks;
    for (const StripView& strip : client_.latest_snapshot()->strips) {
      if (strip.assigned) tracks.push_back(strip.track_index);
    }
    tracks.push_back(kMasterTrack);
    return tracks;
  }

  // The first selected strip wins if several are marked; the master counts only when no assigned
  // strip is selected.
  std::optional<std::int32_t> selected_track() const {
    const SnapshotView& snapshot = *client_.latest_snapshot();
    for (const StripView& strip : snapshot.strips) {
      if (strip.assigned && strip.selected) return strip.track_index;
    }
    if (snapshot.master.selected) return kMasterTrack;
    return std::nullopt;
  }

  void send(std::int32_t track, std::string control, std::int32_t value) {
    ChannelControlMessage message;
    message.track_index = track;
    message.control = std::move(control);
    message.value = value;
    message.ack = false;  // refusals are answered regardless
    client_.send_channel_control(message);
  }

  void select_step(std::int32_t direction) {
    const std::vector<std::int32_t> tracks = positions();
    const auto selected = selected_track();
    const auto at = selected ? std::find(tracks.begin(), tracks.end(), *selected) : tracks.end();
    // Stays 0 when nothing is selected, so either direction then picks the first position.
    // Otherwise the step stops at the ends: in 4, 7, -1 a step right from 7 reaches the master,
    // and another stays there.
    std::ptrdiff_t next = 0;
    if (at != tracks.end()) {
      next = std::clamp<std::ptrdiff_t>((at - tracks.begin()) + direction, 0,
                                        static_cast<std::ptrdiff_t>(tracks.size()) - 1);
    }
    send(tracks[static_cast<std::size_t>(next)], "select", 1);
  }

  // Positions count from 1. With 4, 7, -1, position 2 selects track 7, while position 3 would be
  // the master and is ignored, like anything beyond it.
  void select_position(std::int32_t position) {
    if (position == 0) return send(kMasterTrack, "select", 1);
    const std::vector<std::int32_t> tracks = positions();
    // The last position is the master, reached with 0.
    if (static_cast<std::size_t>(position) < tracks.size()) {
      send(tracks[static_cast<std::size_t>(position) - 1], "select", 1);
    }
  }

  void move_fader(std::int32_t track, std::int32_t step) {
    const SnapshotView& snapshot = *client_.latest_snapshot();
    std::int32_t base = snapshot.master.volume_half_steps;
    if (const StripView* strip = snapshot.strip_for_track(track)) base = strip->volume_half_steps;
    const auto now = std::chrono::steady_clock::now();
    // Example: the snapshot shows 100 and the step is 2. The first press sends 102; a second
    // within a second starts from 102 and sends 104, even if the snapshot still says 100. Each
    // press restarts the second. After it, or on another track, the snapshot counts again,
    // including moves made elsewhere.
    if (last_fader_track_ == track && now - last_fader_time_ < kFaderMemory) {
      base = last_fader_value_;
    }
    const std::int32_t value = std::clamp(base + step, 0, kMaxHalfSteps);
    send(track, "gain", value);
    last_fader_track_ = track;
    last_fader_value_ = value;
    last_fader_time_ = now;
    set_status(track_label(snapshot, track) + " fader " + format_half_steps_db(value) + " dB");
  }

  // Sends the opposite of the state in the latest snapshot as an explicit 0 or 1. The master's
  // value is its mute state; act() turns away solo for the master beforehand.
  void toggle(std::int32_t track, const std::string& control) {
    const SnapshotView& snapshot = *client_.latest_snapshot();
    bool on = snapshot.master.muted;
    if (const StripView* strip = snapshot.strip_for_track(track)) {
      on = control == "mute" ? strip->muted : strip->soloed;
    }
    send(track, control, on ? 0 : 1);
  }

  // Works in two stages: the first switch finishes the commands that need no selection, and the
  // four that act on a strip break out to the selection check and the second switch. A new strip
  // command needs a case in both.
  void act(const WatchBinding& binding) {
    const auto selected = selected_track();
    switch (binding.command) {
      case WatchCommand::none:
        return;
      case WatchCommand::quit:
        quit_ = true;
        return;
      case WatchCommand::select_previous:
        return select_step(-1);
      case WatchCommand::select_next:
        return select_step(1);
      case WatchCommand::select_position:
        return select_position(binding.position);
      case WatchCommand::transport:
        client_.send_transport_action(binding.action);
        return set_status("transport " + std::string(binding.action));
      case WatchCommand::fader_up:
      case WatchCommand::fader_down:
      case WatchCommand::toggle_mute:
      case WatchCommand::toggle_solo:
        break;
    }
    if (!selected) return set_status("select a strip first (left/right or a digit)");
    switch (binding.command) {
      case WatchCommand::fader_up:
        return move_fader(*selected, binding.step);
      case WatchCommand::fader_down:
        return move_fader(*selected, -binding.step);
      case WatchCommand::toggle_mute:
        return toggle(*selected, "mute");
      case WatchCommand::toggle_solo:
        if (*selected == kMasterTrack) return set_status("the master has no solo");
        return toggle(*selected, "solo");
      default:
        return;
    }
  }

  // Meters for the strips on screen (the server takes at most 24: those around the selected
  // strip), the master and the selected strip. Sent again whenever that list changes.
  void subscribe_meters() {
    if (!client_.latest_snapshot()) return;
    std::vector<std::int32_t> tracks = positions();
    tracks.pop_back();  // the master has its own flag
    if (tracks.size() > kMaxVuTrackIndices) {
      std::ptrdiff_t first = 0;
      if (const auto selected = selected_track()) {
        const auto at = std::find(tracks.begin(), tracks.end(), *selected);
        // Centres the window on the selected strip; the clamp below keeps it inside the list. With
        // 40 strips, a limit of 24 and the selection at index 30, first is 18 and is clamped to
        // 16, giving indices 16 to 39.
        if (at != tracks.end()) first = (at - tracks.begin()) - kMaxVuTrackIndices / 2;
      }
      first = std::clamp<std::ptrdiff_t>(
          first, 0, static_cast<std::ptrdiff_t>(tracks.size() - kMaxVuTrackIndices));
      tracks = std::vector<std::int32_t>(tracks.begin() + first,
                                         tracks.begin() + first + kMaxVuTrackIndices);
    }
    std::erase_if(tracks, [](std::int32_t track) { return track > kMaxVuTrackIndex; });
    // Sorted so that strips merely changing places on screen do not cause a new request.
    std::sort(tracks.begin(), tracks.end());
    if (subscribed_ == tracks) return;
    // Remembered only after a successful send, so a failed one is tried again on the next pass.
    if (client_.subscribe_vu(tracks, true, true)) subscribed_ = tracks;
  }

  const ConsoleOptions& options_;
  TerminalSession& terminal_;
  ConsoleClient client_;
  KeyDecoder keys_;
  std::string status_;
  bool dirty_ = true;
  bool quit_ = false;
  bool input_ended_ = false;
  // Empty means nothing sent on this connection, which differs from an empty list: with no strips
  // shown, the request for the master's meters still goes out once.
  std::optional<std::vector<std::int32_t>> subscribed_;
  // -2 is neither a track index nor the master, so the first fader press starts from the snapshot.
  std::int32_t last_fader_track_ = -2;
  std::int32_t last_fader_value_ = 0;
  std::chrono::steady_clock::time_point last_fader_time_{};
};

}  // namespace

int run_watch(const ConsoleOptions& options) {
  // Declared before the Watch that keeps a reference to it, and therefore destroyed after it.
  TerminalSession terminal;
  Watch watch(options, terminal);
  return watch.run();
}

}  // namespace tallywick
