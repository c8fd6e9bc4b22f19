/*
 * Turns a JSON project description into a Project with its tracks, FX chains, envelopes, sends and
 * groups. Reading goes on after most problems, but only the first message is kept, and a recorded
 * message makes the result null, so no half-read project gets out. Absent members generally leave
 * the model's defaults in place. Sends are only noted while the tracks are read; their
 * destinations and the group members are looked up once all tracks exist, because they may refer
 * to a later track.
 */
#include "sim/project_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

#include "json/json_value.h"
#include "sim/dynamics_plugins.h"
#include "sim/fx_container.h"
#include "sim/reaeq_plugin.h"

namespace tallywick::sim {
namespace {

// Uses the amplitude scale, where 20 dB is a factor of 10: -6 dB gives about 0.501 and -150 dB
// about 0.00000003.
double db_to_linear(double db) { return std::pow(10.0, db / 20.0); }

// Returns -1 for a character that is no hex digit, which read_color relies on to reject the text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads members of the project document into the model; the first problem is kept as the
// error, with the path of the member it concerns.
class ProjectReader {
 public:
  std::unique_ptr<Project> read(const JsonValue& document);
  const std::string& error() const { return error_; }

 private:
  // A send whose destination is still to be looked up. It holds an index and not a pointer to the
  // Send, because growing the sends vector can move its elements. The source track must stay at
  // its address while more tracks are added, and the JSON document must live until resolve_sends
  // has run; a null `to` means the member was absent.
  struct PendingSend {
    Track* source;
    std::size_t send_index;
    const JsonValue* to;
    std::string where;
  };

  // Only records the problem; the caller chooses between skipping the item and reading on. Later
  // messages are dropped because they may merely follow from the first.
  void fail(const std::string& where, const std::string& what) {
    if (error_.empty()) error_ = where + ": " + what;
  }
  // The member, or null when absent; a member of the wrong kind is an error and reads null.
  const JsonValue* member(const JsonValue& object, std::string_view key,
                          bool (JsonValue::*is)() const, const std::string& where,
                          const char* expected);

  // The number, bool and string readers leave `out` untouched when the member is absent or of the
  // wrong kind, so callers preset it with the default.
  void read_number(const JsonValue& object, std::string_view key, double& out,
                   const std::string& where);
  void read_bool(const JsonValue& object, std::string_view key, bool& out,
                 const std::string& where);
  void read_flag(const JsonValue& object, std::string_view key, double& out,
                 const std::string& where);
  void read_string(const JsonValue& object, std::string_view key, std::string& out,
                   const std::string& where);
  void read_volume(const JsonValue& object, double& out, const std::string& where);

  void read_track(const JsonValue& object, Track& track, const std::string& where);
  void read_color(const JsonValue& object, Track& track, const std::string& where);
  void read_fx(const JsonValue& object, std::vector<FxSlot>& slots, const std::string& where);
  std::unique_ptr<FxPlugin> read_plugin(const JsonValue& entry, const std::string& name,
                                        const std::string& where);
  std::unique_ptr<FxPlugin> read_generic(const JsonValue& list, std::string name,
                                         const std::string& where);
  std::unique_ptr<FxPlugin> read_eq(const JsonValue& entry, const std::string& where);
  void read_settings(const JsonValue& entry, FxPlugin& plugin, const std::string& where);
  void read_signal(const JsonValue& object, Track& track, const std::string& where);
  void read_envelope(const JsonValue& object, std::string_view key, Envelope& envelope,
                     bool decibels, const std::string& where);
  void resolve_sends(Project& project);
  void read_groups(const JsonValue& document, Project& project);
  Track* track_by_reference(Project& project, const JsonValue* reference);

  std::string error_;
  std::vector<PendingSend> pending_sends_;
};

// The `is` argument selects the kind test, such as &JsonValue::is_number, so one lookup serves all
// kinds. Callers can't tell absent from wrong by the null alone; the difference is the recorded
// error, for example "project.tracks: expected an array".
const JsonValue* ProjectReader::member(const JsonValue& object, std::string_view key,
                                       bool (JsonValue::*is)() const, const std::string& where,
                                       const char* expected) {
  const JsonValue* value = object.find(key);
  if (value == nullptr) return nullptr;
  if (!(value->*is)()) {
    fail(where + "." + std::string(key), std::string("expected ") + expected);
    return nullptr;
  }
  return value;
}

void ProjectReader::read_number(const JsonValue& object, std::string_view key, double& out,
                                const std::string& where) {
  if (const JsonValue* value = member(object, key, &JsonValue::is_number, where, "a number")) {
    out = value->as_double(out);
  }
}

void ProjectReader::read_bool(const JsonValue& object, std::string_view key, bool& out,
                              const std::string& where) {
  if (const JsonValue* value = member(object, key, &JsonValue::is_bool, where, "true or false")) {
    out = value->as_bool(out);
  }
}

// The model keeps these switches as doubles, while the file has true or false. The current value
// serves as the default, and the result is exactly 0.0 or 1.0 even when the member is absent: a
// preset 2.0 becomes 1.0.
void ProjectReader::read_flag(const JsonValue& object, std::string_view key, double& out,
                              const std::string& where) {
  bool flag = out != 0.0;
  read_bool(object, key, flag, where);
  out = flag ? 1.0 : 0.0;
}

void ProjectReader::read_string(const JsonValue& object, std::string_view key, std::string& out,
                                const std::string& where) {
  if (const JsonValue* value = member(object, key, &JsonValue::is_string, where, "a string")) {
    out = value->as_string();
  }
}

void ProjectReader::read_volume(const JsonValue& object, double& out, const std::string& where) {
  if (object.find("volume") != nullptr && object.find("volume_db") != nullptr) {
    fail(where, "give \"volume\" or \"volume_db\", not both");
    return;
  }
  read_number(object, "volume", out, where);
  double db = 0.0;
  // Without this test an absent "volume_db" would replace the volume just read with 1.0, the
  // linear value of 0 dB. With -20 the result is 0.1.
  if (object.find("volume_db") != nullptr) {
    read_number(object, "volume_db", db, where);
    out = db_to_linear(db);
  }
}

void ProjectReader::read_color(const JsonValue& object, Track& track, const std::string& where) {
  std::string text;
  read_string(object, "color", text, where);
  // An absent or empty color leaves the track's color as it is.
  if (text.empty()) return;
  int digits[6] = {};
  // The length is tested first so that text[i + 1], which reaches index 6, stays inside the
  // string; the loop ends at the first bad digit.
  bool valid = text.size() == 7 && text[0] == '#';
  for (std::size_t i = 0; valid && i < 6; ++i) {
    digits[i] = hex_digit(text[i + 1]);
    valid = digits[i] >= 0;
  }
  if (!valid) {
    fail(where + ".color", "expected \"#RRGGBB\"");
    return;
  }
  // Two digits make one channel: "#FF8000" gives 15 * 16 + 15 = 255, 8 * 16 + 0 = 128 and 0.
  track.set_custom_color(digits[0] * 16 + digits[1], digits[2] * 16 + digits[3],
                         digits[4] * 16 + digits[5]);
}

std::unique_ptr<FxPlugin> ProjectReader::read_generic(const JsonValue& list, std::string name,
                                                     const std::string& where) {
  std::vector<GenericFx::Param> params;
  for (std::size_t p = 0; p < list.items().size(); ++p) {
    const JsonValue& item = list.items()[p];
    const std::string param_at = where + ".params[" + std::to_string(p) + "]";
    GenericFx::Param param;
    read_string(item, "name", param.name, param_at);
    read_number(item, "value", param.normalized, param_at);
    read_number(item, "min", param.minimum, param_at);
    read_number(item, "max", param.maximum, param_at);
    read_string(item, "unit", param.unit, param_at);
    read_bool(item, "toggle", param.is_toggle, param_at);
    // Written as a negated range so that NaN fails as well. The parameter is still added below,
    // which does no harm because the recorded error discards the whole project.
    if (!(param.normalized >= 0.0 && param.normalized <= 1.0)) {
      fail(param_at + ".value", "expected a normalized value from 0 to 1");
    }
    params.push_back(std::move(param));
  }
  return std::make_unique<GenericFx>(std::move(name), std::move(params));
}

std::unique_ptr<FxPlugin> ProjectReader::read_eq(const JsonValue& entry, const std::string& where) {
  std::vector<ReaEq::Band> bands;
  if (const JsonValue* list = member(entry, "bands", &JsonValue::is_array, where, "an array")) {
    // An empty array is an error, whereas leaving "bands" out selects the default bands in the
    // else branch.
    if (list->items().empty() || list->items().size() > ReaEq::kMaxBands) {
      fail(where + ".bands", "expected 1 to " + std::to_string(ReaEq::kMaxBands) + " bands");
    }
    for (std::size_t b = 0; b < list->items().size(); ++b) {
      const JsonValue& item = list->items()[b];
      const std::string band_at = where + ".bands[" + std::to_string(b) + "]";
      ReaEq::Band band;
      // Goes through a double because read_number fills one, starting from the band's own default.
      // The check refuses 3.5 through floor and 11 through the range, so the cast to int loses
      // nothing.
      double type = band.type_code;
      read_number(item, "type", type, band_at);
      if (!(type >= 0.0 && type <= 10.0 && type == std::floor(type))) {
        fail(band_at + ".type", "expected a ReaEQ band type code from 0 to 10");
      } else {
        band.type_code = static_cast<int>(type);
      }
      read_bool(item, "enabled", band.enabled, band_at);
      read_number(item, "freq", band.frequency_hz, band_at);
      read_number(item, "gain", band.gain_db, band_at);
      read_number(item, "bw", band.bandwidth, band_at);
      bands.push_back(band);
    }
  } else {
    bands = ReaEq::default_bands();
  }
  std::string naming = "numbered";
  read_string(entry, "naming", naming, where);
  // An unknown naming must be refused here, since the choice below would quietly treat it as
  // numbered.
  if (naming != "numbered" && naming != "by_type") {
    fail(where + ".naming", "expected \"numbered\" or \"by_type\"");
  }
  return std::make_unique<ReaEq>(std::move(bands),
                                 naming == "by_type" ? ReaEq::Naming::by_type
                                                     : ReaEq::Naming::numbered);
}

void ProjectReader::read_settings(const JsonValue& entry, FxPlugin& plugin,
                                  const std::string& where) {
  const JsonValue* settings =
      member(entry, "settings", &JsonValue::is_object, where, "an object");
  if (settings == nullptr) return;
  // Looked up by the plug-in's parameter names; like other unknown members, names the
  // plug-in does not have are ignored.
  for (int param = 0; param < plugin.param_count(); ++param) {
    const std::string name = plugin.param_name(param);
    const JsonValue* value = settings->find(name);
    if (value == nullptr) continue;
    const std::string at = where + ".settings." + name;
    if (!value->is_number()) {
      // set_param_value gets the displayed number, unlike "value" in "params", which is
      // normalized; a false result becomes an error naming the parameter.
      fail(at, "expected the number the parameter displays");
    } else if (!plugin.set_param_value(param, value->as_double(0.0))) {
      fail(at, "the parameter takes no displayed number");
    }
  }
}

std::unique_ptr<FxPlugin> ProjectReader::read_plugin(const JsonValue& entry,
                                                     const std::string& name,
                                                     const std::string& where) {
  // An entry with "params" describes its plug-in completely, so the search for an installed one is
  // skipped, and "settings" and "reduction_db" are not read for it.
  if (const JsonValue* list = member(entry, "params", &JsonValue::is_array, where, "an array")) {
    return read_generic(*list, name, where);
  }
  std::unique_ptr<FxPlugin> plugin = instantiate_fx(name);
  if (plugin == nullptr) {
    fail(where + ".name", "no installed plug-in matches; give \"params\" for a plug-in of "
                          "your own");
    return nullptr;
  }
  // The instance found by name only identifies the plug-in here; a ReaEq is built anew from the
  // entry's bands. This has to come before read_settings, or the settings would go to the instance
  // being replaced.
  if (plugin->name() == ReaEq::kName) plugin = read_eq(entry, where);
  read_settings(entry, *plugin, where);
  if (const JsonValue* reduction = entry.find("reduction_db")) {
    // The cast gives null for any plug-in other than a ReaComp, which makes "reduction_db" an
    // error there.
    auto* compressor = dynamic_cast<ReaComp*>(plugin.get());
    if (compressor == nullptr || !reduction->is_number()) {
      fail(where + ".reduction_db", "a number, for ReaComp only");
    } else {
      compressor->set_fixed_reduction(reduction->as_double(0.0));
    }
  }
  return plugin;
}

// Appends the entries of an "fx" array to slots in file order, calling itself for containers. An
// entry that can't be built is reported and skipped, so the slots hold only entries with a
// plug-in.
void ProjectReader::read_fx(const JsonValue& object, std::vector<FxSlot>& slots,
                            const std::string& where) {
  const JsonValue* chain = member(object, "fx", &JsonValue::is_array, where, "an array");
  if (chain == nullptr) return;
  for (std::size_t i = 0; i < chain->items().size(); ++i) {
    const JsonValue& entry = chain->items()[i];
    const std::string at = where + ".fx[" + std::to_string(i) + "]";
    if (!entry.is_object()) {
      fail(at, "expected an object");
      continue;
    }
    std::string name;
    read_string(entry, "name", name, at);
    if (name.empty()) {
      fail(at + ".name", "an FX needs a name");
      continue;
    }
    FxSlot slot;
    // The presence of "fx" alone makes the entry a container. Testing it before read_plugin lets a
    // container carry any name, as no installed plug-in has to match. Errors inside it get nested
    // paths such as tracks[0].fx[2].fx[1].
    if (entry.find("fx") != nullptr) {
      auto container = std::make_unique<FxContainer>(name);
      // The items are filled while the pointer still has the container's type; after the move only
      // the slot owns it.
      read_fx(entry, container->items(), at);
      slot.plugin = std::move(container);
    } else {
      slot.plugin = read_plugin(entry, name, at);
    }
    // read_plugin has already recorded why there is no plug-in.
    if (slot.plugin == nullptr) continue;
    read_bool(entry, "enabled", slot.enabled, at);
    read_bool(entry, "offline", slot.offline, at);
    read_number(entry, "wet", slot.wet, at);
    slots.push_back(std::move(slot));
  }
}

void ProjectReader::read_signal(const JsonValue& object, Track& track, const std::string& where) {
  const JsonValue* signal = member(object, "signal", &JsonValue::is_object, where, "an object");
  if (signal == nullptr) return;
  const std::string at = where + ".signal";
  // The kind is assigned even when the member is missing, so a "signal" object without one makes
  // the track fixed.
  std::string kind = "fixed";
  read_string(*signal, "kind", kind, at);
  if (const auto parsed = signal_kind_from_name(kind)) {
    track.signal.kind = *parsed;
  } else {
    fail(at + ".kind", "expected fixed, silence, tone, swell, burst or mix");
  }
  read_number(*signal, "level", track.signal.level, at);
  read_number(*signal, "period", track.signal.period, at);
  read_number(*signal, "duty", track.signal.duty, at);
  read_number(*signal, "offset", track.signal.offset, at);
  read_number(*signal, "balance", track.signal.balance, at);
  // Applies to each kind, including those that don't use the period.
  if (!(track.signal.period > 0.0)) fail(at + ".period", "expected seconds above 0");
}

// [[seconds, value], ...]: volume values in dB ("-inf" is not JSON: use -150 for silence), pan
// values from -1 to 1.
void ProjectReader::read_envelope(const JsonValue& object, std::string_view key,
                                  Envelope& envelope, bool decibels, const std::string& where) {
  const JsonValue* points = member(object, key, &JsonValue::is_array, where, "an array");
  if (points == nullptr) return;
  const std::string at = where + "." + std::string(key);
  for (std::size_t i = 0; i < points->items().size(); ++i) {
    const JsonValue& point = points->items()[i];
    // The order of the tests matters: the size is known to be 2 before elements 0 and 1 are
    // touched.
    const bool pair = point.is_array() && point.items().size() == 2 &&
                      point.items()[0].is_number() && point.items()[1].is_number();
    const double time = pair ? point.items()[0].as_double(0.0) : 0.0;
    const double value = pair ? point.items()[1].as_double(0.0) : 0.0;
    // Times must not be negative. The pan range is tested only for pan envelopes; a dB value has
    // no limits here.
    if (!pair || !(time >= 0.0) || (!decibels && !(value >= -1.0 && value <= 1.0))) {
      fail(at + "[" + std::to_string(i) + "]",
           decibels ? "expected [seconds, dB]" : "expected [seconds, pan from -1 to 1]");
      continue;
    }
    // Volume points are stored as linear gain, so [2.5, -20] adds 0.1 at 2.5 seconds, while a pan
    // value is stored unchanged.
    envelope.add(time, decibels ? db_to_linear(value) : value);
  }
}

// Fills an existing track, either the master or one just added to the project. `where` is the
// prefix of all error paths below it, such as tracks[2].pan.
void ProjectReader::read_track(const JsonValue& object, Track& track, const std::string& where) {
  if (!object.is_object()) {
    fail(where, "expected an object");
    return;
  }
  read_string(object, "name", track.name, where);
  read_volume(object, track.volume, where);
  read_number(object, "pan", track.pan, where);
  read_flag(object, "mute", track.mute, where);
  read_number(object, "solo", track.solo, where);
  read_flag(object, "selected", track.selected, where);
  read_flag(object, "show_in_mixer", track.show_in_mixer, where);
  read_number(object, "automation_mode", track.automation_mode, where);
  read_flag(object, "phase", track.phase, where);
  read_flag(object, "record_arm", track.record_arm, where);
  read_flag(object, "main_send", track.main_send, where);
  read_flag(object, "fx_enabled", track.fx_enabled, where);
  read_color(object, track, where);
  if (const JsonValue* peak = member(object, "peak", &JsonValue::is_array, where, "an array")) {
    // Only the first two entries count; with a single one, the second channel keeps its earlier
    // value.
    for (std::size_t channel = 0; channel < peak->items().size() && channel < 2; ++channel) {
      track.peak[channel] = peak->items()[channel].as_double(0.0);
    }
  }
  read_signal(object, track, where);
  read_envelope(object, "volume_envelope", track.volume_automation.envelope, true, where);
  read_envelope(object, "pan_envelope", track.pan_automation.envelope, false, where);
  if (const JsonValue* outputs =
          member(object, "hardware_outputs", &JsonValue::is_array, where, "an array")) {
    for (std::size_t i = 0; i < outputs->items().size(); ++i) {
      const JsonValue& item = outputs->items()[i];
      const std::string at = where + ".hardware_outputs[" + std::to_string(i) + "]";
      HardwareOutput output;
      read_string(item, "name", output.name, at);
      read_volume(item, output.volume, at);
      read_number(item, "pan", output.pan, at);
      read_bool(item, "mute", output.mute, at);
      track.hardware_outputs.push_back(std::move(output));
    }
  }
  if (const JsonValue* sends = member(object, "sends", &JsonValue::is_array, where, "an array")) {
    // Only a list with entries is an error for the master; an empty array passes.
    if (track.is_master && !sends->items().empty())
      fail(where + ".sends", "the master has no sends");
    for (std::size_t i = 0; i < sends->items().size(); ++i) {
      const JsonValue& item = sends->items()[i];
      const std::string at = where + ".sends[" + std::to_string(i) + "]";
      Send send;
      read_volume(item, send.volume, at);
      read_number(item, "pan", send.pan, at);
      read_bool(item, "mute", send.mute, at);
      track.sends.push_back(send);
      // Recorded after the push, so the new send is at size - 1. "to" is not judged here: a
      // missing or unsuitable one is reported by resolve_sends.
      pending_sends_.push_back(PendingSend{&track, track.sends.size() - 1, item.find("to"), at});
    }
  }
  read_fx(object, track.fx, where);
}

// A track named by its name or its 0-based index; null when there is none.
Track* ProjectReader::track_by_reference(Project& project, const JsonValue* reference) {
  // A string is taken only as a name, so "3" looks for a track called 3, while the number 3 means
  // the fourth track.
  if (reference != nullptr && reference->is_string()) {
    return project.find_track(reference->as_string());
  }
  if (reference != nullptr && reference->kind() == JsonValue::Kind::integer) {
    const std::int64_t index = reference->as_int64(-1);
    // The range is checked on the 64-bit value before narrowing, so a huge index can't wrap round
    // to a valid one.
    if (index >= 0 && index < project.track_count()) return project.track(static_cast<int>(index));
  }
  return nullptr;
}

// Needs the finished track list, as a send on track 0 may name track 5.
void ProjectReader::resolve_sends(Project& project) {
  for (const PendingSend& pending : pending_sends_) {
    Track* destination = track_by_reference(project, pending.to);
    if (destination == nullptr) {
      fail(pending.where + ".to", "expected the name or index of a track of this project");
    } else if (destination == pending.source) {
      fail(pending.where + ".to", "a track cannot send to itself");
    }
    // Also runs after a failure, possibly storing null; the recorded error then keeps read from
    // returning this project.
    pending.source->sends[pending.send_index].destination = destination;
  }
}

// Reads the document in an order that matters: tracks first, then what refers to them, and last
// the check for errors. Meant for one document per reader, since neither the error nor the pending
// sends are cleared.
std::unique_ptr<Project> ProjectReader::read(const JsonValue& document) {
  if (!document.is_object()) {
    fail("project", "expected an object");
    return nullptr;
  }
  auto project = std::make_unique<Project>();
  const std::string where = "project";
  read_string(document, "file", project->file_name, where);
  double play_state = 0.0;
  read_number(document, "play_state", play_state, where);
  // The exact comparisons double as a test for whole numbers, so 1.5 is refused along with 3 and
  // 7, and the cast is exact.
  if (play_state == 0.0 || play_state == 1.0 || play_state == 2.0 || play_state == 4.0 ||
      play_state == 5.0 || play_state == 6.0) {
    project->play_state = static_cast<int>(play_state);
  } else {
    fail(where + ".play_state", "expected 0 (stopped), 1, 2, 4, 5 or 6");
  }
  read_number(document, "edit_cursor", project->edit_cursor, where);
  if (const JsonValue* markers =
          member(document, "markers", &JsonValue::is_array, where, "an array")) {
    for (const JsonValue& marker : markers->items()) {
      if (!marker.is_number()) fail(where + ".markers", "expected numbers");
      project->markers.push_back(marker.as_double(0.0));
    }
    // The file may list markers in any order: [8, 2, 5] is kept as 2, 5, 8.
    std::sort(project->markers.begin(), project->markers.end());
  }
  read_number(document, "length", project->length, where);
  // Must follow the reading of "edit_cursor", or it would copy the default position.
  project->play_origin = project->edit_cursor;
  read_number(document, "sample_rate", project->info["PROJECT_SRATE"], where);
  read_flag(document, "use_sample_rate", project->info["PROJECT_SRATE_USE"], where);

  // Fetched without a kind test because read_track makes its own and reports a master that is not
  // an object.
  if (const JsonValue* master = document.find("master")) {
    read_track(*master, project->master(), "master");
  }
  if (const JsonValue* tracks =
          member(document, "tracks", &JsonValue::is_array, where, "an array")) {
    for (std::size_t i = 0; i < tracks->items().size(); ++i) {
      // Each array element adds a track, even a faulty one, so the positions in the file match the
      // indexes that sends and groups use.
      read_track(tracks->items()[i], project->add_track(), "tracks[" + std::to_string(i) + "]");
    }
  }
  resolve_sends(*project);
  read_groups(document, *project);
  // The single place where problems noted during reading turn into a failed load.
  if (!error_.empty()) return nullptr;
  return project;
}

// "groups": [{"name": "Drums", "volume": ["Kick", 3], "pan": [...], "mute": [...],
// "solo": [...]}]: members per control by track name or 0-based index.
void ProjectReader::read_groups(const JsonValue& document, Project& project) {
  // Runs after the tracks are read, since members are stored as pointers to them.
  const JsonValue* groups = member(document, "groups", &JsonValue::is_array, "project", "an array");
  if (groups == nullptr) return;
  for (std::size_t g = 0; g < groups->items().size(); ++g) {
    const JsonValue& item = groups->items()[g];
    const std::string at = "groups[" + std::to_string(g) + "]";
    if (!item.is_object()) {
      fail(at, "expected an object");
      continue;
    }
    TrackGroup group;
    // Numbered from 1 while error paths count from 0: the unnamed first entry becomes "Group 1"
    // but is reported as groups[0].
    group.name = "Group " + std::to_string(g + 1);
    read_string(item, "name", group.name, at);
    // Pairs each key with the list it fills, so one loop handles all four controls. The pointers
    // refer to the local group and are done with before it is moved away.
    const std::pair<const char*, std::vector<Track*>*> lists[] = {
        {"volume", &group.volume}, {"pan", &group.pan}, {"mute", &group.mute}, {"solo", &group.solo}};
    for (const auto& [key, list] : lists) {
      const JsonValue* members = member(item, key, &JsonValue::is_array, at, "an array");
      if (members == nullptr) continue;
      for (std::size_t m = 0; m < members->items().size(); ++m) {
        Track* track = track_by_reference(project, &members->items()[m]);
        if (track == nullptr) {
          fail(at + "." + key + "[" + std::to_string(m) + "]",
               "expected the name or index of a track of this project");
        } else if (std::find(list->begin(), list->end(), track) == list->end()) {
          // Reached only for a track not yet in this list. If Kick is track 0, ["Kick", 0] adds it
          // once; the same track may still be in the lists of other controls.
          list->push_back(track);
        }
      }
    }
    project.groups.push_back(std::move(group));
  }
}

}  // namespace

ProjectLoadResult parse_project(std::string_view json_text) {
  const auto document = JsonValue::parse(json_text);
  if (!document) {
    return {nullptr, "not valid JSON"};
  }
  // A fresh reader for each call, so no error or pending send carries over from an earlier
  // document.
  ProjectReader reader;
  auto project = reader.read(*document);
  // Exactly one side is filled: either a project with an empty error, or null with the first
  // message.
  return {std::move(project), reader.error()};
}

ProjectLoadResult load_project_file(const std::string& path) {
  // Binary mode hands the bytes to the parser without newline translation.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return {nullptr, "cannot open " + path};
  }
  std::ostringstream text;
  text << file.rdbuf();
  // Catches a read that broke off, so a partly read file is not reported as invalid JSON.
  if (file.bad()) {
    return {nullptr, "cannot read " + path};
  }
  ProjectLoadResult result = parse_project(text.str());
  if (!result.project) {
    // Puts the file in front of the member path, as in "demo.json: tracks[1].pan: expected a
    // number".
    result.error = path + ": " + result.error;
  }
  return result;
}

}  // namespace tallywick::sim
