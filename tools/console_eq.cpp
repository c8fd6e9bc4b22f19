// tallywick-console eq / eq-set: a track's EQ bands, the EQ curve the server computed written
// as an SVG picture, and editing one band.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "console_commands.h"
#include "console_fx_chain.h"
#include "console_session.h"
#include "eq_curve_svg.h"

namespace tallywick {
namespace {

// Returns the first readable EQ, or the one at `fx_index` when that is given. A null chain is
// accepted, so the result of chain_in can be passed straight in. The pointer refers into `chain`
// and is valid only as long as that vector is.
const FxView* find_eq(const std::vector<FxView>* chain, std::optional<std::int32_t> fx_index) {
  if (chain == nullptr) return nullptr;
  for (const FxView& fx : *chain) {
    if (fx.is_reaeq && (!fx_index || fx.index == *fx_index)) return &fx;
  }
  return nullptr;
}

std::string band_text(const EqBandView& band) {
  char text[160];
  // A negative band_type marks an unused slot, whose other values are not shown. band_control
  // applies the same test before it addresses a band.
  if (band.band_type < 0) {
    std::snprintf(text, sizeof text, "band %d  (unused)", band.index);
  } else {
    std::snprintf(text, sizeof text, "band %d  %-10s %-3s %8.1f Hz  %+6.2f dB  Q %.3f",
                  band.index, std::string(eq_band_type_name(band.type)).c_str(),
                  !band.enabled_known ? "?" : band.enabled ? "on" : "off", band.frequency_hz,
                  band.gain_db, band.q);
  }
  return text;
}

std::string eq_title(const std::string& track, const FxView& eq) {
  return track + " - " + eq.name + " (fx " + std::to_string(eq.index) + ")";
}

// Explains why a chain has no EQ to show.
void report_missing_eq(const std::vector<FxView>& chain, std::optional<std::int32_t> fx_index) {
  for (const FxView& fx : chain) {
    // find_eq goes by is_reaeq while this goes by the name, so a match here is an effect that is
    // called an EQ but was not recognised as a readable one.
    if ((!fx_index || fx.index == *fx_index) && fx.name.find("ReaEQ") != std::string::npos) {
      std::fprintf(stderr,
                   "tallywick-console: fx %d \"%s\" is an EQ whose bands the server could not "
                   "read\n",
                   fx.index, fx.name.c_str());
      return;
    }
  }
  if (fx_index) {
    std::fprintf(stderr, "tallywick-console: fx %d is not an EQ\n", *fx_index);
  } else {
    std::fputs("tallywick-console: the track has no EQ (eq --open or eq-set inserts one)\n",
               stderr);
  }
}

// The track's EQ; with `open`, one is found or inserted by the server ("reaeq_open") when the
// chain has none.
std::optional<FxView> track_eq(ConsoleClient& client, std::int32_t track,
                               const ConsoleOptions& options, bool open) {
  const auto chain = fetch_fx_chain(client, track, options);
  if (!chain) return std::nullopt;
  // The EQ is returned as a copy, because `chain` is local to this function and later snapshots
  // replace the one held by the client.
  if (const FxView* eq = find_eq(&*chain, options.fx_index)) return *eq;
  // An explicit fx index names an existing effect, so nothing is inserted for it even when `open`
  // is set; a newly inserted EQ could land at a different index.
  if (!open || options.fx_index) {
    report_missing_eq(*chain, options.fx_index);
    return std::nullopt;
  }
  std::fprintf(stderr, "tallywick-console: %s has no EQ; asking the server to insert one\n",
               track_label(*client.latest_snapshot(), track).c_str());
  ChannelControlMessage control;
  control.track_index = track;
  control.control = "reaeq_open";
  control.value = 1;
  if (!send_control(client, control, options, false)) return std::nullopt;
  if (!wait_for_snapshot(client, options.timeout, [&](const SnapshotView& view) {
        // The search takes any EQ in the chain, since the position of the inserted one is not
        // known in advance. The chain was found to have none before the request, so the first one
        // to appear is accepted.
        return find_eq(chain_in(view, track), std::nullopt) != nullptr;
      })) {
    std::fputs("tallywick-console: no EQ appeared in the chain\n", stderr);
    return std::nullopt;
  }
  return *find_eq(chain_in(*client.latest_snapshot(), track), std::nullopt);
}

// The curve is checked in stages, first that it is present, then its format, then its decoding, so
// each failure gets its own message. The output file is opened only after these pass, so a bad
// curve leaves an existing file untouched.
bool write_svg(const std::string& path, const std::string& title, const FxView& eq) {
  if (!eq.response_valid || eq.response_base64.empty()) {
    std::fputs("tallywick-console: the server sent no valid EQ curve (it has none below a "
               "sample rate of 40 kHz)\n",
               stderr);
    return false;
  }
  if (eq.response_format != kEqCurveFormat) {
    std::fprintf(stderr, "tallywick-console: unknown curve format \"%s\"\n",
                 eq.response_format.c_str());
    return false;
  }
  const auto block = decode_eq_curve_base64(eq.response_base64);
  if (!block) {
    std::fputs("tallywick-console: the EQ curve block is malformed\n", stderr);
    return false;
  }
  // Labels are stored by slot number, not by position in the band list, and a slot without a band
  // keeps an empty label. The range check protects the array from an index sent by the server.
  std::array<std::string, kEqBandSlots> labels;
  for (const EqBandView& band : eq.bands) {
    if (band.index >= 0 && static_cast<std::size_t>(band.index) < labels.size()) {
      labels[static_cast<std::size_t>(band.index)] = band_text(band);
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << render_eq_curve_svg(*block, title, labels);
  // Closing before the test brings out write errors that would otherwise stay hidden in the
  // buffer.
  out.close();
  if (!out) {
    std::fprintf(stderr, "tallywick-console: cannot write %s\n", path.c_str());
    return false;
  }
  std::fprintf(stderr, "tallywick-console: wrote %s (EQ curve and %zu band curves)\n",
               path.c_str(), block->bands.size());
  return true;
}

// One band edit as the command line gives it, checked before anything is sent.
struct BandEdit {
  std::string control;            // "reaeq_type", "reaeq_enabled" or "reaeq_param"
  std::int32_t value = 0;         // the control's value in its wire unit
  std::int32_t param_type = -1;   // reaeq_param: 0 frequency, 1 gain, 2 Q
};

// Turns a field name and its text into the control name and integer that are sent. A "gain" of
// -3.5 becomes reaeq_param with value -35 and parameter type 1; a "q" of 0.707 becomes 707 with
// type 2. On bad input it prints the reason itself, so the caller only has to return a status.
std::optional<BandEdit> parse_band_edit(std::string_view field, const std::string& text) {
  if (field == "type") {
    const auto type = eq_band_type_from_text(text);
    if (!type) {
      std::fputs("tallywick-console: type is low-pass, high-pass, low-shelf, high-shelf, band "
                 "or notch (or 0 to 5)\n",
                 stderr);
      return std::nullopt;
    }
    return BandEdit{"reaeq_type", *type, -1};
  }
  if (field == "enabled") {
    if (text == "on" || text == "1" || text == "true") return BandEdit{"reaeq_enabled", 1, -1};
    if (text == "off" || text == "0" || text == "false") return BandEdit{"reaeq_enabled", 0, -1};
    std::fputs("tallywick-console: enabled is on or off\n", stderr);
    return std::nullopt;
  }
  // Frequency travels in Hz, gain in tenths of a dB, Q in thousandths.
  struct Scale {
    std::string_view field;
    std::int32_t param_type;
    double factor;
    double low;
    double high;
    const char* help;
  };
  static constexpr std::array<Scale, 3> kScales{{
      {"freq", 0, 1.0, 1.0, 100000.0, "freq is in Hz (1 to 100000)"},
      {"gain", 1, 10.0, -150.0, 150.0, "gain is in dB (-150 to +150)"},
      {"q", 2, 1000.0, 0.001, 1000.0, "q is a positive number (0.001 to 1000)"},
  }};
  for (const Scale& scale : kScales) {
    if (field != scale.field) continue;
    const auto number = parse_double(text);
    // The limits apply to the number as typed, before scaling. They keep the scaled value well
    // inside 32 bits, with 1000000 as the largest (a Q of 1000), and keep the smallest Q at 1
    // instead of rounding to 0.
    if (!number || *number < scale.low || *number > scale.high) {
      std::fprintf(stderr, "tallywick-console: %s\n", scale.help);
      return std::nullopt;
    }
    // Rounding matters because a decimal fraction is seldom exact in binary: 1.005 times 1000
    // comes out just under 1005, and a plain cast would send 1004.
    return BandEdit{"reaeq_param", static_cast<std::int32_t>(std::lround(*number * scale.factor)),
                    scale.param_type};
  }
  std::fputs("tallywick-console: FIELD is type, enabled, freq, gain or q\n", stderr);
  return std::nullopt;
}

// The channel control that applies `edit` to `band`; nothing (after saying why) when the band
// cannot take it.
std::optional<ChannelControlMessage> band_control(const EqBandView& band, const BandEdit& edit) {
  ChannelControlMessage control;
  control.control = edit.control;
  control.value = edit.value;
  control.eq_band_index = band.index;
  // A type edit returns before the unused-slot test, so it is the one edit that an unused slot
  // accepts. The track and fx index are left for the caller to fill in.
  if (edit.control == "reaeq_type") {
    control.eq_ui_type = edit.value;
    return control;
  }
  // The other edits address the band by its host identity, which an unused slot lacks.
  if (band.band_type < 0) {
    std::fprintf(stderr, "tallywick-console: band %d is an unused slot\n", band.index);
    return std::nullopt;
  }
  control.eq_band_type = band.band_type;
  if (edit.control == "reaeq_enabled") {
    control.eq_enabled = edit.value;
  } else {
    control.eq_param_type = edit.param_type;
  }
  return control;
}

}  // namespace

int run_eq(const ConsoleOptions& options) {
  const auto track = track_argument(options.arguments[0]);
  if (!track) return 2;
  ConsoleClient client;
  if (!open_session(client, options)) return 1;
  // Without --open this only looks, so the command leaves the chain as it is unless insertion was
  // asked for.
  const auto eq = track_eq(client, *track, options, options.open_eq);
  if (!eq) return 1;
  const std::string title = eq_title(track_label(*client.latest_snapshot(), *track), *eq);
  std::printf("%s: %s, %zu bands, curve %s\n", title.c_str(), eq->enabled ? "on" : "bypassed",
              eq->bands.size(), eq->response_valid ? "valid" : "not valid");
  for (const EqBandView& band : eq->bands) std::printf("  %s\n", band_text(band).c_str());
  // The band list is flushed before write_svg reports on stderr, which keeps the two in order on a
  // shared terminal.
  std::fflush(stdout);
  if (!options.svg_path.empty() && !write_svg(options.svg_path, title, *eq)) return 1;
  return 0;
}

int run_eq_set(const ConsoleOptions& options) {
  const auto& args = options.arguments;
  const auto track = parse_track(args[0]);
  const auto slot = parse_int(args[1]);
  if (!track || !slot || *slot < 0 || *slot >= static_cast<std::int32_t>(kEqBandSlots)) {
    std::fputs("tallywick-console: eq-set TRACK BAND FIELD VALUE: TRACK a track number or "
               "\"master\", BAND 0 to 5 as `eq` lists it\n",
               stderr);
    return 2;
  }
  // The edit is parsed before connecting because track_eq below may insert an EQ; a mistyped field
  // or value must not change the project first.
  const auto edit = parse_band_edit(args[2], args[3]);
  if (!edit) return 2;
  ConsoleClient client;
  if (!open_session(client, options)) return 1;
  const auto eq = track_eq(client, *track, options, true);
  if (!eq) return 1;
  // The band is looked up by its own index rather than by position, so the result does not depend
  // on the order of the list.
  const auto band = std::find_if(eq->bands.begin(), eq->bands.end(),
                                 [&](const EqBandView& b) { return b.index == *slot; });
  if (band == eq->bands.end()) {
    std::fprintf(stderr, "tallywick-console: the EQ has %zu bands (0 to %zu)\n",
                 eq->bands.size(), eq->bands.empty() ? 0 : eq->bands.size() - 1);
    return 1;
  }
  auto control = band_control(*band, *edit);
  if (!control) return 1;
  control->track_index = *track;
  control->fx_index = eq->index;
  const auto ack = send_control(client, *control, options, true);
  if (!ack) return 1;
  const std::uint64_t revision = ack->field("revision").as_uint64(0);
  // From here on the lookup is tied to the edited effect's index, so another EQ earlier in the
  // same chain is not mistaken for it.
  const std::int32_t fx_index = eq->index;
  // Searches whichever view it is given, because a band pointer is only good for the snapshot it
  // came from. The return type is spelled out since the nullptr returns and the band pointer would
  // otherwise deduce different types.
  const auto band_now = [&](const SnapshotView& view) -> const EqBandView* {
    const FxView* now = find_eq(chain_in(view, *track), fx_index);
    if (now == nullptr) return nullptr;
    for (const EqBandView& b : now->bands) {
      if (b.index == *slot) return &b;
    }
    return nullptr;
  };
  const bool changed = wait_for_snapshot(client, kSettleTime, [&](const SnapshotView& view) {
    // A newer revision alone is not enough: the edited band must also be present in that view, or
    // there would be nothing to print.
    return view.revision > revision && band_now(view) != nullptr;
  });
  // The band is looked up again in the snapshot the client now holds, and the null test below
  // covers a wait that ended without finding it.
  const EqBandView* now = band_now(*client.latest_snapshot());
  if (!changed || now == nullptr) {
    std::fputs("tallywick-console: applied; the EQ reports no change\n", stderr);
    return 0;
  }
  std::fprintf(stderr, "%s\n", band_text(*now).c_str());
  return 0;
}

}  // namespace tallywick
