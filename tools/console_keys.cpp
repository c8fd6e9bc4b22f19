#include "console_keys.h"

namespace tallywick {
namespace {

constexpr char kEscape = '\x1b';

// What a complete escape sequence means; nothing for sequences this view does not use.
std::optional<KeyCode> sequence_key(std::string_view sequence) {
  // Cursor keys come as ESC [ X, or ESC O X in the terminal's application mode.
  if (sequence.size() == 3) {
    switch (sequence[2]) {
      case 'A': return KeyCode::up;
      case 'B': return KeyCode::down;
      case 'C': return KeyCode::right;
      case 'D': return KeyCode::left;
      default: return std::nullopt;
    }
  }
  if (sequence == "\x1b[5~") return KeyCode::page_up;
  if (sequence == "\x1b[6~") return KeyCode::page_down;
  return std::nullopt;
}

// The length of the escape sequence at the front of `text`: 0 while it is unfinished.
std::size_t sequence_length(std::string_view text) {
  if (text.size() < 2) return 0;
  if (text[1] != '[' && text[1] != 'O') return 1;  // a lone ESC: dropped
  // Parameters (digits and ';') run up to a final byte in '@'..'~'.
  for (std::size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '@' && c <= '~') return i + 1;
    if ((c < '0' || c > '9') && c != ';') return i + 1;  // malformed: drop what we have
  }
  return 0;
}

WatchBinding bind(WatchCommand command, std::int32_t position = 0, std::int32_t step = 0,
                  std::string_view action = {}) {
  return {command, position, step, action};
}

}  // namespace

std::vector<Key> KeyDecoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<Key> keys;
  std::size_t at = 0;
  while (at < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(at);
    if (rest.front() != kEscape) {
      keys.push_back({KeyCode::character, rest.front()});
      ++at;
      continue;
    }
    const std::size_t length = sequence_length(rest);
    if (length == 0) break;
    if (const auto code = sequence_key(rest.substr(0, length))) keys.push_back({*code, 0});
    at += length;
  }
  pending_.erase(0, at);
  return keys;
}

WatchBinding watch_binding(Key key) {
  switch (key.code) {
    case KeyCode::left: return bind(WatchCommand::select_previous);
    case KeyCode::right: return bind(WatchCommand::select_next);
    case KeyCode::up: return bind(WatchCommand::fader_up, 0, 2);
    case KeyCode::down: return bind(WatchCommand::fader_down, 0, 2);
    case KeyCode::page_up: return bind(WatchCommand::fader_up, 0, 12);
    case KeyCode::page_down: return bind(WatchCommand::fader_down, 0, 12);
    case KeyCode::character: break;
  }
  const char c = key.character;
  if (c >= '0' && c <= '9') return bind(WatchCommand::select_position, c - '0');
  switch (c) {
    case 'q':
    case 'Q': return bind(WatchCommand::quit);
    case 'm': return bind(WatchCommand::toggle_mute);
    case 's': return bind(WatchCommand::toggle_solo);
    case ' ': return bind(WatchCommand::transport, 0, 0, "play_pause");
    case '.': return bind(WatchCommand::transport, 0, 0, "stop");
    case '[': return bind(WatchCommand::transport, 0, 0, "previous_marker");
    case ']': return bind(WatchCommand::transport, 0, 0, "next_marker");
    case 'u': return bind(WatchCommand::transport, 0, 0, "undo");
    default: return bind(WatchCommand::none);
  }
}

std::string_view watch_key_help() {
  return "keys: <- -> 1-9 select (0 master)  up/down fader 1 dB (PgUp/PgDn 6 dB)  m mute  "
         "s solo  space play/pause  . stop  [ ] markers  u undo  q quit";
}

}  // namespace tallywick
