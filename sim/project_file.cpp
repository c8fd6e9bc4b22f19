#include "sim/project_file.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

#include "json/json_value.h"

namespace tallywick::sim {
namespace {

double db_to_linear(double db) { return std::pow(10.0, db / 20.0); }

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
  struct PendingSend {
    Track* source;
    std::size_t send_index;
    const JsonValue* to;
    std::string where;
  };

  void fail(const std::string& where, const std::string& what) {
    if (error_.empty()) error_ = where + ": " + what;
  }
  // The member, or null when absent; a member of the wrong kind is an error and reads null.
  const JsonValue* member(const JsonValue& object, std::string_view key,
                          bool (JsonValue::*is)() const, const std::string& where,
                          const char* expected);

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
  void read_fx(const JsonValue& object, Track& track, const std::string& where);
  void resolve_sends(Project& project);

  std::string error_;
  std::vector<PendingSend> pending_sends_;
};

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
  if (object.find("volume_db") != nullptr) {
    read_number(object, "volume_db", db, where);
    out = db_to_linear(db);
  }
}

void ProjectReader::read_color(const JsonValue& object, Track& track, const std::string& where) {
  std::string text;
  read_string(object, "color", text, where);
  if (text.empty()) return;
  int digits[6] = {};
  bool valid = text.size() == 7 && text[0] == '#';
  for (std::size_t i = 0; valid && i < 6; ++i) {
    digits[i] = hex_digit(text[i + 1]);
    valid = digits[i] >= 0;
  }
  if (!valid) {
    fail(where + ".color", "expected \"#RRGGBB\"");
    return;
  }
  track.set_custom_color(digits[0] * 16 + digits[1], digits[2] * 16 + digits[3],
                         digits[4] * 16 + digits[5]);
}

void ProjectReader::read_fx(const JsonValue& object, Track& track, const std::string& where) {
  const JsonValue* chain = member(object, "fx", &JsonValue::is_array, where, "an array");
  if (chain == nullptr) return;
  for (std::size_t i = 0; i < chain->items().size(); ++i) {
    const JsonValue& entry = chain->items()[i];
    const std::string at = where + ".fx[" + std::to_string(i) + "]";
    std::string name;
    read_string(entry, "name", name, at);
    if (name.empty()) fail(at + ".name", "an FX needs a name");
    std::vector<GenericFx::Param> params;
    if (const JsonValue* list = member(entry, "params", &JsonValue::is_array, at, "an array")) {
      for (std::size_t p = 0; p < list->items().size(); ++p) {
        const JsonValue& item = list->items()[p];
        const std::string param_at = at + ".params[" + std::to_string(p) + "]";
        GenericFx::Param param;
        read_string(item, "name", param.name, param_at);
        read_number(item, "value", param.normalized, param_at);
        read_number(item, "min", param.minimum, param_at);
        read_number(item, "max", param.maximum, param_at);
        read_string(item, "unit", param.unit, param_at);
        read_bool(item, "toggle", param.is_toggle, param_at);
        if (!(param.normalized >= 0.0 && param.normalized <= 1.0)) {
          fail(param_at + ".value", "expected a normalized value from 0 to 1");
        }
        params.push_back(std::move(param));
      }
    }
    FxSlot slot{std::make_unique<GenericFx>(std::move(name), std::move(params)), true, false};
    read_bool(entry, "enabled", slot.enabled, at);
    read_bool(entry, "offline", slot.offline, at);
    track.fx.push_back(std::move(slot));
  }
}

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
    for (std::size_t channel = 0; channel < peak->items().size() && channel < 2; ++channel) {
      track.peak[channel] = peak->items()[channel].as_double(0.0);
    }
  }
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
      pending_sends_.push_back(PendingSend{&track, track.sends.size() - 1, item.find("to"), at});
    }
  }
  read_fx(object, track, where);
}

void ProjectReader::resolve_sends(Project& project) {
  for (const PendingSend& pending : pending_sends_) {
    Track* destination = nullptr;
    if (pending.to != nullptr && pending.to->is_string()) {
      destination = project.find_track(pending.to->as_string());
    } else if (pending.to != nullptr && pending.to->kind() == JsonValue::Kind::integer) {
      const std::int64_t index = pending.to->as_int64(-1);
      if (index >= 0 && index < project.track_count()) {
        destination = project.track(static_cast<int>(index));
      }
    }
    if (destination == nullptr) {
      fail(pending.where + ".to", "expected the name or index of a track of this project");
    } else if (destination == pending.source) {
      fail(pending.where + ".to", "a track cannot send to itself");
    }
    pending.source->sends[pending.send_index].destination = destination;
  }
}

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
  }
  double sample_rate = 0.0;
  bool use_sample_rate = false;
  read_number(document, "sample_rate", sample_rate, where);
  read_bool(document, "use_sample_rate", use_sample_rate, where);
  project->info["PROJECT_SRATE"] = sample_rate;
  project->info["PROJECT_SRATE_USE"] = use_sample_rate ? 1.0 : 0.0;

  if (const JsonValue* master = document.find("master")) {
    read_track(*master, project->master(), "master");
  }
  if (const JsonValue* tracks =
          member(document, "tracks", &JsonValue::is_array, where, "an array")) {
    for (std::size_t i = 0; i < tracks->items().size(); ++i) {
      read_track(tracks->items()[i], project->add_track(), "tracks[" + std::to_string(i) + "]");
    }
  }
  resolve_sends(*project);
  if (!error_.empty()) return nullptr;
  return project;
}

}  // namespace

ProjectLoadResult parse_project(std::string_view json_text) {
  const auto document = JsonValue::parse(json_text);
  if (!document) {
    return {nullptr, "not valid JSON"};
  }
  ProjectReader reader;
  auto project = reader.read(*document);
  return {std::move(project), reader.error()};
}

ProjectLoadResult load_project_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return {nullptr, "cannot open " + path};
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    return {nullptr, "cannot read " + path};
  }
  ProjectLoadResult result = parse_project(text.str());
  if (!result.project) {
    result.error = path + ": " + result.error;
  }
  return result;
}

}  // namespace tallywick::sim
