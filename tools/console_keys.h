#pragma once

// Keys of the live view: terminal bytes decoded into keys (arrow keys arrive as escape
// sequences, possibly split across reads), and the key bindings of `watch`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

enum class KeyCode : std::uint8_t { character, up, down, left, right, page_up, page_down };

struct Key {
  KeyCode code = KeyCode::character;
  char character = 0;

  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // The keys the bytes complete. An unfinished escape sequence waits for the next call;
  // sequences this decoder does not know are dropped whole.
  std::vector<Key> feed(std::string_view bytes);

 private:
  std::string pending_;
};

enum class WatchCommand : std::uint8_t {
  none,
  quit,
  select_previous,
  select_next,
  select_position,  // `position`: 0 the master, 1..9 the n-th strip shown
  fader_up,         // `step`: half steps (2 = 1 dB)
  fader_down,
  toggle_mute,
  toggle_solo,
  transport,  // `action`: a transport action name
};

struct WatchBinding {
  WatchCommand command = WatchCommand::none;
  std::int32_t position = 0;
  std::int32_t step = 0;
  std::string_view action;
};

// q quits; left/right or digits select (0 is the master); up/down move the fader 1 dB,
// page up/down 6 dB; m mutes, s solos; space play/pause, '.' stop, '[' and ']' previous and
// next marker, u undo.
WatchBinding watch_binding(Key key);

// The help line that lists these bindings.
std::string_view watch_key_help();

}  // namespace tallywick
