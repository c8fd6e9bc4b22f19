/*
 * Lays out a snapshot, and optionally its meter readings, as fixed-width text lines.
 * render_strip_table writes a status line, the column heads, one line for each assigned strip and
 * the master line, then lets append_meter_lines add the detailed meters. The helpers return cells
 * of constant width, which is what keeps the columns aligned. Names and other text from the
 * message pass through printable on the way. Nothing is kept between calls.
 */
#include "strip_table.h"

#include <algorithm>
#include <string_view>

#include "vu_levels.h"

namespace tallywick {
namespace {

// Shared by the heading, the strips and the master line, so the columns after the name move
// together.
constexpr std::size_t kNameWidth = 20;

// Track names come from the host and may hold control bytes; a terminal must not act on them.
std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Where char is signed, bytes from 0x80 up would be negative and look like control bytes; the
    // cast lets UTF-8 text through. Each replacement is one byte for one, so the length stays the
    // same, as pad requires.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return out;
}

std::string pad(std::string_view text, std::size_t width) {
  // Cutting to `width` bytes first keeps the subtraction below from wrapping around.
  std::string out = printable(text.substr(0, width));
  out.append(width - out.size(), ' ');
  return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  // Text that is too long loses its right end, as in pad. Control bytes are not replaced here, so
  // pass only text built by this program.
  out.insert(0, width - out.size(), ' ');
  return out;
}

std::string flag(bool on, char letter) { return std::string(1, on ? letter : '.'); }

std::string transport_text(const TransportView& transport) {
  // The order decides when several flags are set: recording while playing shows as "recording".
  if (transport.recording) return "recording";
  if (transport.paused) return "paused";
  if (transport.playing) return "playing";
  return "stopped";
}

// "[######] C": the level bar of a channel mask and the compressor mark.
std::string channel_meter(std::uint32_t mask) {
  const meters::ChannelLevel level = meters::decode_channel_mask(mask);
  // Two blanks stand in for a missing " C", so the bar and mark take the same width either way.
  return "[" + meters::meter_bar(level.segments, meters::kChannelSegments) + "]" +
         (level.compressor_active ? " C" : "  ");
}

std::string strip_meter(const VuView* vu, std::int32_t track_index) {
  if (vu == nullptr) return "";
  const auto mask = vu->channel_mask(track_index);
  // A track without a reading gets blanks as wide as a real meter, the 4 being two brackets and
  // the two-character mark. This keeps the sends text after it in line.
  return "  " + (mask ? channel_meter(*mask) : std::string(meters::kChannelSegments + 4, ' '));
}

void append_meter_lines(std::vector<std::string>& lines, const SnapshotView& snapshot,
                        const VuView& vu) {
  if (vu.master) {
    lines.push_back(pad("", 12) + "master L [" +
                    meters::meter_bar(meters::decode_main_mask(vu.master_left_mask),
                                      meters::kMainSegments) +
                    "]");
    lines.push_back(pad("", 12) + "master R [" +
                    meters::meter_bar(meters::decode_main_mask(vu.master_right_mask),
                                      meters::kMainSegments) +
                    "]");
  }
  // A negative index means there is no selected track to meter, so the last line is left out.
  if (vu.selected_track_index < 0) return;
  const StripView* strip = snapshot.strip_for_track(vu.selected_track_index);
  // The metered track may be absent from the snapshot's strips; it is then named by number,
  // counted from 1, so index 4 shows as "track 5".
  const std::string name =
      strip != nullptr ? printable(strip->name)
                       : "track " + std::to_string(vu.selected_track_index + 1);
  const meters::ReductionLevel reduction = meters::decode_dynamics_mask(vu.dynamics_mask);
  lines.push_back(pad("", 12) + "selected " + name + ": preamp [" +
                  meters::meter_bar(meters::decode_preamp_mask(vu.preamp_mask),
                                    meters::kPreampSegments) +
                  "]  gain reduction [" +
                  meters::meter_bar(reduction.segments, meters::kReductionSegments) + "]" +
                  (!vu.reduction_known ? " (no compressor)" : reduction.active ? " active" : ""));
}

}  // namespace

std::string format_pan(std::int32_t pan_percent) {
  if (pan_percent == 0) return "C";
  // Widened before the sign change, because the smallest 32-bit value has no positive counterpart
  // in 32 bits. -35 becomes "L35".
  const std::int64_t amount = pan_percent < 0 ? -static_cast<std::int64_t>(pan_percent)
                                              : static_cast<std::int64_t>(pan_percent);
  std::string text(1, pan_percent < 0 ? 'L' : 'R');
  text += std::to_string(amount);
  return text;
}

std::vector<std::string> render_strip_table(const SnapshotView& snapshot, const VuView* meters) {
  std::vector<std::string> lines;
  lines.push_back("TALLYWICK  " + printable(snapshot.session_id) + "  revision " +
                  std::to_string(snapshot.revision) + "  generation " +
                  std::to_string(snapshot.project_generation) + "  detail " + printable(snapshot.detail) +
                  "  transport " + transport_text(snapshot.transport));
  lines.push_back(" ch  track  " + pad("name", kNameWidth) + "   fader    pan  M S R sel" +
                  (meters != nullptr ? "  level" : ""));
  for (const StripView& strip : snapshot.strips) {
    if (!strip.assigned) continue;
    std::string line = pad_left(std::to_string(strip.channel), 3) + "  " +
                       pad_left(std::to_string(strip.track_number), 5) + "  " +
                       pad(strip.name, kNameWidth) + "  " +
                       pad_left(format_half_steps_db(strip.volume_half_steps), 6) + "  " +
                       pad_left(format_pan(strip.pan_percent), 4) + "  " +
                       flag(strip.muted, 'M') + " " + flag(strip.soloed, 'S') + " " +
                       flag(strip.record_enabled, 'R') + " " + (strip.selected ? " * " : "   ") +
                       strip_meter(meters, strip.track_index);
    if (!strip.sends.empty()) line += "  sends " + std::to_string(strip.sends.size());
    lines.push_back(std::move(line));
  }
  // 12 blanks equal the channel and track columns with their gaps (3 + 2 + 5 + 2), which puts
  // MASTER under the names. The wider gaps further on replace the pan, solo and record cells.
  lines.push_back(pad("", 12) + pad("MASTER", kNameWidth) + "  " +
                  pad_left(format_half_steps_db(snapshot.master.volume_half_steps), 6) + "        " +
                  flag(snapshot.master.muted, 'M') + "     " +
                  (snapshot.master.selected ? " * " : "   ") +
                  (meters != nullptr && meters->master ? "  " + channel_meter(meters->master_mask)
                                                       : ""));
  if (meters != nullptr) append_meter_lines(lines, snapshot, *meters);
  return lines;
}

}  // namespace tallywick
