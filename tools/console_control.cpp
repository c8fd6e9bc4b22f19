// tallywick-console set / transport: one channel or send control, or one transport action,
// with the server's acknowledgement printed and the effect shown once a snapshot reports it.

#include <cstdio>
#include <string>

#include "console_commands.h"
#include "console_session.h"
#include "strip_table.h"

namespace tallywick {
namespace {

// The prefix alone decides whether a control needs a send index, so run_set needs no list of the
// individual names.
bool is_send_control(std::string_view control) { return control.starts_with("send_"); }

// The strip's line of the live view, or the master's.
void print_strip(const SnapshotView& snapshot, std::int32_t track_index) {
  const std::vector<std::string> lines = render_strip_table(snapshot);
  // Line 0 is the header, line 1 the column titles, the last one the master.
  if (track_index < 0) {
    std::fprintf(stderr, "%s\n", lines.back().c_str());
    return;
  }
  std::size_t line = 2;
  for (const StripView& strip : snapshot.strips) {
    if (!strip.assigned) continue;
    if (strip.track_index == track_index) {
      std::fprintf(stderr, "%s\n%s\n", lines[1].c_str(), lines[line].c_str());
      for (const SendView& send : strip.sends) {
        std::fprintf(stderr, "    send %d \"%s\"  %s dB  pan %s  %s\n", send.index,
                     send.name.c_str(), format_half_steps_db(send.volume_half_steps).c_str(),
                     format_pan(send.pan_percent).c_str(), send.active ? "on" : "muted");
      }
      return;
    }
    ++line;
  }
}

}  // namespace

// Arguments are checked before connecting, so a usage error returns 2 without contacting the
// server. Status 1 means that no session was opened or that send_control gave no acknowledgement;
// an applied control returns 0 whether or not a change shows up.
int run_set(const ConsoleOptions& options) {
  const auto& args = options.arguments;
  const auto track = parse_track(args[0]);
  const auto value = parse_int(args[2]);
  if (!track || !value) {
    std::fputs("tallywick-console: set TRACK CONTROL VALUE: TRACK is a track number or "
               "\"master\", VALUE an integer\n",
               stderr);
    return 2;
  }
  ChannelControlMessage control;
  control.track_index = *track;
  control.control = args[1];
  control.value = *value;
  if (is_send_control(control.control)) {
    if (!options.send_index) {
      std::fputs("tallywick-console: send controls need --send N\n", stderr);
      return 2;
    }
    control.send_index = *options.send_index;
  }

  ConsoleClient client;
  if (!open_session(client, options)) return 1;
  const auto ack = send_control(client, control, options, true);
  if (!ack) return 1;
  // The acknowledgement's revision is the baseline, and only a higher one counts as the effect. If
  // it reports 41, a snapshot at revision 41 is ignored and one at 42 ends the wait.
  const std::uint64_t revision = ack->field("revision").as_uint64(0);
  const bool changed = wait_for_snapshot(client, kSettleTime, [&](const SnapshotView& view) {
    return view.revision > revision;
  });
  if (changed) {
    print_strip(*client.latest_snapshot(), *track);
    return 0;
  }
  // No newer snapshot within the settle time is not treated as a failure. The strip lookup only
  // chooses which explanation to print, and it may find no strip for the track.
  const StripView* strip = client.latest_snapshot()->strip_for_track(*track);
  if (is_send_control(control.control) && strip != nullptr && !strip->selected) {
    // The server reads sends for the selected strip only.
    std::fputs("tallywick-console: applied; sends show only for the selected strip\n", stderr);
  } else {
    std::fputs("tallywick-console: applied; the mixer reports no change\n", stderr);
  }
  return 0;
}

int run_transport(const ConsoleOptions& options) {
  ConsoleClient client;
  if (!open_session(client, options)) return 1;
  // The baseline is read before the action is sent, so a snapshot that already reflects the action
  // still counts as newer, even if it arrives ahead of the acknowledgement.
  const std::uint64_t before = client.latest_snapshot()->revision;
  const std::uint64_t seq = client.send_transport_action(options.arguments[0]);
  const auto ack =
      seq != 0 ? wait_for_reply(client, "transport_action_ack", seq, options.timeout)
               : std::nullopt;
  if (!ack) {
    std::fputs("tallywick-console: no transport_action_ack\n", stderr);
    return 1;
  }
  std::printf("%s\n", ack->text.c_str());
  // Flushing puts the reply ahead of the stderr lines that follow when both streams go to the same
  // place, since stdout may be buffered.
  std::fflush(stdout);
  if (!ack->field("accepted").as_bool(false)) {
    std::fprintf(stderr,
                 "tallywick-console: refused (%s); actions: play_pause, stop, previous_marker, "
                 "next_marker, undo\n",
                 ack->field("reason").as_string().c_str());
    return 1;
  }
  // The result is ignored on purpose: the header line is printed from the newest snapshot either
  // way, so an action that changes nothing, such as stop while stopped, still ends with status 0.
  wait_for_snapshot(client, kSettleTime,
                    [&](const SnapshotView& view) { return view.revision > before; });
  const std::vector<std::string> lines = render_strip_table(*client.latest_snapshot());
  std::fprintf(stderr, "%s\n", lines.front().c_str());
  return 0;
}

}  // namespace tallywick
