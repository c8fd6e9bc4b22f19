#include "base/server_log.h"

#include <cstdio>
#include <utility>

#include "base/recent_events.h"

namespace tallywick {
namespace {

// The innermost PeerAddressScope of this thread; a plain pointer, so the thread-local needs no
// destructor of its own.
thread_local const std::string* peer_address = nullptr;

void remember_with_peer(std::string_view text) {
  if (peer_address == nullptr) {
    remember_event(text);
    return;
  }
  std::string event(text);
  event.append(" address=").append(*peer_address);
  remember_event(event);
}

}  // namespace

void log_event(std::string_view text) {
  constexpr std::string_view kPrefix = "tallywick: ";
  std::string line;
  line.reserve(kPrefix.size() + text.size() + 1);
  line.append(kPrefix).append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Windows' C runtime buffers a standard error that is not a console: without the flush, lines
  // would reach a log file late, and never when the host crashes.
  std::fflush(stderr);
  remember_with_peer(text);
}

void note_event(std::string_view text) { remember_with_peer(text); }

std::string escape_log_text(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      escaped.append("\\\\");
    } else if (byte < 0x20 || byte == 0x7f) {
      escaped.append("\\x");
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0x0f]);
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

PeerAddressScope::PeerAddressScope(std::string address)
    : address(std::move(address)), outer(peer_address) {
  peer_address = &this->address;
}

PeerAddressScope::~PeerAddressScope() { peer_address = outer; }

}  // namespace tallywick
