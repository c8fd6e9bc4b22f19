#pragma once

// A console's channel control: what it addresses and the value it sets. The wire message carries
// it, the poller queues it and applies it to the host. Fields are named after the channel_control
// keys; an absent index is -1.

#include <cstdint>
#include <string>

namespace tallywick {

struct ChannelControl {
  std::int32_t track_index = -1;  // -1 addresses the master track
  std::string control;
  std::int32_t value = 0;
  std::int32_t send_index = -1;
  std::int32_t fx_index = -1;
  std::int32_t fx_param_index = -1;
  bool is_db = false;  // an "fx_param" value on the decibel control scale instead of per mille
  std::int32_t eq_band_type = -1;
  std::int32_t eq_band_index = -1;
  std::int32_t eq_param_type = -1;
  std::int32_t eq_enabled = -1;
  std::int32_t eq_ui_type = -1;

  bool operator==(const ChannelControl&) const = default;
};

}  // namespace tallywick
