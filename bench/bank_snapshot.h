/*
 * Builds one MixerSnapshot with a single section in memory, taking each value it sets from a
 * constant, the strip index or the caller's suffix, so runs that pass the same suffix measure the
 * same input.
 */
#pragma once

// The 128-channel bank the snapshot benchmarks write: every strip assigned, with varied values,
// a colour and two sends each. Only the track names differ between benchmarks.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "model/mixer_state.h"

namespace tallywick::bench {

inline constexpr int kBankChannels = 128;
inline constexpr int kBankSendsPerChannel = 2;
// Compared with the zero-based strip index, so the one selected strip is channel 4, named "Track
// 4".
inline constexpr int kBankSelectedChannel = 3;

// Strip i is named "Track <i+1> " followed by `name_suffix`.
inline MixerSnapshot make_bank_snapshot(std::string_view name_suffix) {
  MixerSnapshot snapshot;
  snapshot.session_id = "session-1";
  snapshot.revision = 1234;
  snapshot.project_generation = 3;
  snapshot.transport = {true, false, false};
  snapshot.master_volume_half_steps = 236;
  BankSectionState section;
  section.section = 1;
  section.channel_count = kBankChannels;
  section.track_offset = 0;
  for (int i = 0; i < kBankChannels; ++i) {
    ChannelSlot slot;
    slot.channel = i + 1;
    slot.track_index = i;
    slot.track_number = i + 1;
    slot.assigned = true;
    slot.name = "Track " + std::to_string(i + 1) + " " + std::string(name_suffix);
    slot.volume_percent = 50 + i % 50;
    // The remainder 0 to 200 is shifted to -100 to 100: strip 0 gets -100, strip 28 gets 96, and
    // strip 29 wraps to -98.
    slot.pan_percent = (i * 7) % 201 - 100;
    slot.muted = i % 5 == 0;
    slot.soloed = i % 11 == 0;
    slot.selected = i == kBankSelectedChannel;
    slot.automation_mode = i % 5;
    // Derived from the mode set just above, so the two must stay in this order.
    slot.automation_label = automation_mode_label(slot.automation_mode);
    slot.volume_half_steps = 180 + i % 80;
    slot.inverted = i % 13 == 0;
    slot.record_enabled = i % 17 == 0;
    slot.color_set = true;
    // The sum stays within 24 bits: the last strip, 127, gives 0xA02FBD. Low bytes carry into the
    // next one from strip 64 on.
    slot.color_rgb = static_cast<std::uint32_t>(0x203040 + i * 0x010203);
    slot.main_send_enabled = true;
    for (int s = 0; s < kBankSendsPerChannel; ++s) {
      SendState send;
      send.index = s;
      send.name = s == 0 ? "Reverb" : "Delay";
      send.volume_half_steps = 200 + s;
      send.pan_percent = s * 10;
      send.color_set = true;
      send.color_rgb = 0x8040C0;
      slot.sends.push_back(send);
    }
    // The slot is declared inside the loop, so moving it out leaves nothing behind for the next
    // strip's sends.
    section.channels.push_back(std::move(slot));
  }
  snapshot.sections.push_back(std::move(section));
  return snapshot;
}

}  // namespace tallywick::bench
