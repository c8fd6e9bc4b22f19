#pragma once

// A typed view of the mixer snapshots a console receives ("mixer_snapshot" and
// "requested_snapshot"), read out of the JSON message with the same defaults a tolerant console
// would use: a missing or ill-typed member reads as zero, false or empty.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fx_chain_view.h"
#include "json/json_value.h"

namespace tallywick {

struct SendView {
  std::int32_t index = 0;
  std::string name;
  std::int32_t volume_half_steps = 0;
  std::int32_t pan_percent = 0;
  bool active = false;
};

struct StripView {
  std::int32_t section = 0;
  std::int32_t channel = 0;
  std::int32_t track_index = 0;
  std::int32_t track_number = 0;
  bool assigned = false;
  std::string name;
  std::int32_t volume_half_steps = 0;
  std::int32_t volume_percent = 0;
  std::int32_t pan_percent = 0;
  bool muted = false;
  bool soloed = false;
  bool selected = false;
  std::int32_t automation_mode = 0;
  std::string automation_label;
  bool inverted = false;
  bool record_enabled = false;
  bool color_set = false;
  std::uint32_t color_rgb = 0;
  bool main_send_enabled = false;
  std::vector<SendView> sends;
  std::size_t fx_count = 0;
  std::vector<FxView> fx_chain;  // filled at "fx" detail for the selected strip only
};

struct TransportView {
  bool playing = false;
  bool paused = false;
  bool recording = false;
};

struct MasterView {
  std::int32_t volume_half_steps = 0;
  bool muted = false;
  bool selected = false;
  std::size_t fx_count = 0;
  std::vector<FxView> fx_chain;  // filled at "fx" detail when the master is selected
};

struct SnapshotView {
  std::string type;
  std::uint64_t snapshot_id = 0;  // the envelope's "seq": what a snapshot_ack echoes
  std::string session_id;
  std::uint64_t revision = 0;
  std::uint64_t project_generation = 0;
  std::string detail;
  std::vector<StripView> strips;  // every section's channels, in message order
  TransportView transport;
  MasterView master;

  // The strip of host track `track_index`, nothing when the snapshot does not show it.
  const StripView* strip_for_track(std::int32_t track_index) const;
};

bool is_snapshot_type(std::string_view type);

// The view of a whole snapshot message; nothing when it is not a snapshot.
std::optional<SnapshotView> read_snapshot_view(const JsonValue& message);

// Half-step fader scale: 240 is 0 dB, one step 0.5 dB, 0 is silence (minus infinity).
double half_steps_to_db(std::int32_t half_steps);
// "-inf", or the level with one decimal and a sign, e.g. "+0.0", "-12.5".
std::string format_half_steps_db(std::int32_t half_steps);

}  // namespace tallywick
