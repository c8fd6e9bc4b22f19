// tallywick-console fx / fx-set: a track's FX chain with every parameter, and moving one
// parameter on the per-mille or the decibel scale.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "console_commands.h"
#include "console_fx_chain.h"
#include "console_session.h"

namespace tallywick {
namespace {

// Builds one row of the table that `print_chain` heads, and the line `run_fx_set` shows after a
// change. The widths must stay in step with the header's format. The precision cuts a name after
// 24 bytes and a display text after 18, so long texts cannot push the later columns out of place.
std::string param_line(const FxParamView& param) {
  char line[256];
  std::string scale = "-";
  if (param.is_db) {
    char db[32];
    std::snprintf(db, sizeof db, "%d (%+.1f dB)", param.db_control_value,
                  db_control_to_db(param.db_control_value));
    scale = db;
  }
  std::string flags;
  if (param.is_toggle) flags += " toggle";
  if (param.no_new_value) flags += " settling";
  std::snprintf(line, sizeof line, "      %3d  %-24.24s %-18.18s %5d  %-16s%s", param.index,
                param.name.c_str(), param.display_value.c_str(), param.value_per_mille,
                scale.c_str(), flags.c_str());
  return line;
}

void print_chain(const std::string& label, const std::vector<FxView>& chain) {
  std::printf("%s: %zu FX\n", label.c_str(), chain.size());
  for (const FxView& fx : chain) {
    std::printf("  fx %d  %s  %s", fx.index, fx.name.c_str(), fx.enabled ? "on" : "bypassed");
    if (fx.is_reaeq) std::printf("  EQ with %zu bands (see `eq`)", fx.bands.size());
    std::printf("\n");
    if (fx.params.empty()) continue;
    std::printf("      %3s  %-24s %-18s %5s  %-16s\n", "#", "parameter", "display", "pm",
                "dB scale");
    for (const FxParamView& param : fx.params) std::printf("%s\n", param_line(param).c_str());
  }
}

// Matches the index stored in the view, not the position in the vector. The pointer refers into
// `chain`, so it holds only while that vector lives unchanged.
const FxView* find_fx(const std::vector<FxView>& chain, std::int32_t fx_index) {
  const auto found = std::find_if(chain.begin(), chain.end(),
                                  [&](const FxView& fx) { return fx.index == fx_index; });
  return found != chain.end() ? &*found : nullptr;
}

// The four-iterator `std::equal` also compares lengths, so "Gain" does not match "Gain 2". The
// casts are needed because `tolower` is undefined for negative `char` values.
bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// PARAM is a parameter index, or a name as `fx` lists it (exact, else ignoring case).
std::optional<std::int32_t> find_param(const FxView& fx, std::string_view text) {
  // Text that is wholly an integer is taken as an index before names are tried, so a parameter
  // named "2" is reached only through its own index.
  if (const auto index = parse_int(text)) {
    if (*index >= 0) return index;
    return std::nullopt;
  }
  for (const FxParamView& param : fx.params) {
    if (param.name == text) return param.index;
  }
  // Runs only after the whole list gave no exact match: with "GAIN" listed before "gain", the text
  // "gain" still picks the second. Among names that differ only in case, the first listed wins
  // here.
  for (const FxParamView& param : fx.params) {
    if (same_text_ignoring_case(param.name, text)) return param.index;
  }
  return std::nullopt;
}

// Accepts the null that `chain_in` returns, so callers can pass its result straight in. The
// pointer returned refers into the snapshot's own chain.
const FxParamView* find_param_view(const std::vector<FxView>* chain, std::int32_t fx_index,
                                   std::int32_t param_index) {
  if (chain == nullptr) return nullptr;
  const FxView* fx = find_fx(*chain, fx_index);
  if (fx == nullptr) return nullptr;
  for (const FxParamView& param : fx->params) {
    if (param.index == param_index) return &param;
  }
  return nullptr;
}

}  // namespace

int run_fx(const ConsoleOptions& options) {
  // Exit status 2 means an argument that cannot be read, 1 a failure while talking to the server.
  const auto track = track_argument(options.arguments[0]);
  if (!track) return 2;
  ConsoleClient client;
  if (!open_session(client, options)) return 1;
  const auto chain = fetch_fx_chain(client, *track, options);
  if (!chain) return 1;
  print_chain(track_label(*client.latest_snapshot(), *track), *chain);
  return 0;
}

// Checks what it can before connecting, so a mistyped number never selects a track in REAPER. The
// FX and the parameter name can be resolved only against the fetched chain. The result is 2 for
// unreadable arguments, 1 when the session, the lookup or the control fails, and 0 once the server
// has accepted the change.
int run_fx_set(const ConsoleOptions& options) {
  const auto& args = options.arguments;
  const auto track = parse_track(args[0]);
  const auto fx_index = parse_int(args[1]);
  if (!track || !fx_index || *fx_index < 0) {
    std::fputs("tallywick-console: fx-set TRACK FX PARAM VALUE: TRACK a track number or "
               "\"master\", FX the index `fx` lists\n",
               stderr);
    return 2;
  }
  std::optional<std::int32_t> value;
  if (options.db) {
    const auto db = parse_double(args[3]);
    // An unreadable number and a level the conversion rejects both leave `value` empty, so one
    // message serves both.
    value = db ? db_to_db_control(*db) : std::nullopt;
    if (!value) {
      std::fputs("tallywick-console: with --db VALUE is decibels from -120 to +20\n", stderr);
      return 2;
    }
  } else {
    value = parse_int(args[3]);
    if (!value) {
      std::fputs("tallywick-console: VALUE is per mille (0 to 1000), or decibels with --db\n",
                 stderr);
      return 2;
    }
  }

  ConsoleClient client;
  if (!open_session(client, options)) return 1;
  const auto chain = fetch_fx_chain(client, *track, options);
  if (!chain) return 1;
  // `fx` points into the local copy of the chain, so it stays valid while later messages replace
  // the client's snapshot.
  const FxView* fx = find_fx(*chain, *fx_index);
  if (fx == nullptr) {
    std::fprintf(stderr, "tallywick-console: %s has no fx %d\n",
                 track_label(*client.latest_snapshot(), *track).c_str(), *fx_index);
    return 1;
  }
  const auto param_index = find_param(*fx, args[2]);
  if (!param_index) {
    std::fprintf(stderr, "tallywick-console: %s has no parameter \"%s\"\n", fx->name.c_str(),
                 args[2].c_str());
    return 1;
  }

  ChannelControlMessage control;
  control.track_index = *track;
  control.control = "fx_param";
  control.value = *value;
  control.fx_index = *fx_index;
  control.fx_param_index = *param_index;
  // `value` holds either per mille or a decibel control value; this flag tells the server which
  // scale to apply.
  control.is_db = options.db;
  const auto ack = send_control(client, control, options, true);
  if (!ack) return 1;
  // Only a snapshot newer than the acknowledged revision counts: with 41 in the ack, a snapshot at
  // 41 is passed over and one at 42 that carries the parameter ends the wait.
  const std::uint64_t revision = ack->field("revision").as_uint64(0);
  const bool changed = wait_for_snapshot(client, kSettleTime, [&](const SnapshotView& view) {
    return view.revision > revision &&
           find_param_view(chain_in(view, *track), *fx_index, *param_index) != nullptr;
  });
  const FxParamView* now =
      find_param_view(chain_in(*client.latest_snapshot(), *track), *fx_index, *param_index);
  // The ack already said the change was accepted, so a missing newer snapshot is reported but
  // still exits with 0.
  if (!changed || now == nullptr) {
    std::fputs("tallywick-console: applied; the chain reports no change\n", stderr);
    return 0;
  }
  // The row goes to standard error, which leaves the ack as the only text on standard output.
  std::fprintf(stderr, "%s\n", param_line(*now).c_str());
  return 0;
}

}  // namespace tallywick
