// The socket layer on Windows (Winsock 2). Differences from POSIX that matter here: the library
// must be started and stopped, errors come from WSAGetLastError with texts from FormatMessage,
// sockets close with closesocket, there is no broken-pipe signal and no per-call non-blocking
// flag, receive timeouts do not bound accept, and a UDP socket reports an ICMP port-unreachable
// for an earlier reply as a failed receive unless told not to.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <string>

#include "net/socket_platform.h"

namespace tallywick {
namespace {

// mstcpip.h of the Windows SDK names this control; MinGW's headers lack it.
constexpr DWORD kSioUdpConnReset = _WSAIOW(IOC_VENDOR, 12);

SOCKET native(int descriptor) { return static_cast<SOCKET>(descriptor); }

// Winsock moves at most INT_MAX bytes per call; the callers loop for the rest.
int clamp_count(std::size_t count) {
  return static_cast<int>(std::min<std::size_t>(count, INT_MAX));
}

template <typename Call>
std::ptrdiff_t restarting(Call&& call) {
  int result = 0;
  do {
    result = call();
  } while (result == SOCKET_ERROR && WSAGetLastError() == WSAEINTR);
  return result;
}

// Runs one call with the socket switched to non-blocking mode, keeping the call's error.
template <typename Call>
std::ptrdiff_t without_waiting(int descriptor, Call&& call) {
  if (!set_socket_blocking(descriptor, false)) return SOCKET_ERROR;
  const std::ptrdiff_t result = restarting(call);
  const int error = WSAGetLastError();
  set_socket_blocking(descriptor, true);
  WSASetLastError(error);
  return result;
}

std::string utf8_of(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
  return result;
}

// The short names Microsoft documents for the errors this code reports itself or meets most,
// for systems whose message tables lack them (Wine has no text for several Winsock errors).
const char* documented_error_name(int error) {
  switch (error) {
    case WSAEINTR:
      return "Interrupted function call";
    case WSAEWOULDBLOCK:
      return "Resource temporarily unavailable";
    case WSAEMSGSIZE:
      return "Message too long";
    case WSAEADDRINUSE:
      return "Address already in use";
    case WSAECONNABORTED:
      return "Software caused connection abort";
    case WSAECONNRESET:
      return "Connection reset by peer";
    case WSAETIMEDOUT:
      return "Connection timed out";
    case WSAECONNREFUSED:
      return "Connection refused";
    case WSAENOTSOCK:
      return "Socket operation on nonsocket";
    case WSANOTINITIALISED:
      return "Successful WSAStartup not yet performed";
    default:
      return nullptr;
  }
}

}  // namespace

const int kSocketTimedOutError = WSAETIMEDOUT;
const int kSocketMessageTooLongError = WSAEMSGSIZE;

bool socket_is_valid(int descriptor) { return descriptor != kInvalidSocket; }

void close_socket(int descriptor) { ::closesocket(native(descriptor)); }

// Overlapped, as socket() makes them: SO_RCVTIMEO and SO_SNDTIMEO never take effect on a socket
// made without WSA_FLAG_OVERLAPPED (nor on those accepted from it), so blocking calls would wait
// forever.
int open_socket(int type) {
  const SOCKET socket = ::WSASocketW(AF_INET, type, 0, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<int>(socket);
}

// SO_RCVTIMEO does not bound accept on Windows: wait for a connection for as long as the
// listener's receive timeout says, and report an expired wait as a timed-out receive would.
int accept_connection(int listener, sockaddr_in* peer) {
  DWORD timeout_ms = 0;
  int length = sizeof timeout_ms;
  if (::getsockopt(native(listener), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout_ms),
                   &length) == 0 &&
      timeout_ms > 0) {
    const int wait_ms = static_cast<int>(std::min<DWORD>(timeout_ms, INT_MAX));
    switch (wait_readable(listener, wait_ms)) {
      case ReadyState::timed_out:
        WSASetLastError(WSAETIMEDOUT);
        return kInvalidSocket;
      case ReadyState::failed:
        return kInvalidSocket;
      default:
        break;
    }
  }
  int peer_length = sizeof(sockaddr_in);
  const SOCKET socket = ::accept(native(listener), reinterpret_cast<sockaddr*>(peer),
                                 peer != nullptr ? &peer_length : nullptr);
  if (socket == INVALID_SOCKET) return kInvalidSocket;
  // An accepted socket is inheritable whatever the listener's flags: a child process the host
  // starts must not keep a console's connection open after the server has closed it.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  return static_cast<int>(socket);
}

bool set_socket_blocking(int descriptor, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ::ioctlsocket(native(descriptor), FIONBIO, &non_blocking) == 0;
}

int socket_last_error() { return WSAGetLastError(); }

std::string socket_error_text(int error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? utf8_of(text, static_cast<int>(length)) : std::string();
  if (text != nullptr) LocalFree(text);
  // System messages end in a line break (and sometimes a space): log lines carry one line.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (!message.empty()) return message;
  if (const char* name = documented_error_name(error)) return name;
  return "Windows socket error " + std::to_string(error);
}

bool socket_error_is_retryable(int error) {
  return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAETIMEDOUT;
}

bool socket_error_would_block(int error) { return error == WSAEWOULDBLOCK; }

bool socket_error_connect_in_progress(int error) { return error == WSAEWOULDBLOCK; }

bool socket_error_connection_refused(int error) { return error == WSAECONNREFUSED; }

// Windows ignores select's first argument; this value is as good as any.
int socket_select_nfds(int descriptor) { return descriptor + 1; }

bool initialize_socket_platform() {
  WSADATA data{};
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void shutdown_socket_platform() { WSACleanup(); }

void disable_udp_connection_reset(int descriptor) {
  BOOL report = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(native(descriptor), kSioUdpConnReset, &report, sizeof report, nullptr, 0, &returned,
             nullptr, nullptr);
}

// Windows has no broken-pipe signal: a send to a vanished peer fails with WSAECONNRESET.
std::ptrdiff_t socket_send(int descriptor, const void* data, std::size_t count) {
  return restarting([&] {
    return ::send(native(descriptor), static_cast<const char*>(data), clamp_count(count), 0);
  });
}

std::ptrdiff_t socket_receive(int descriptor, void* buffer, std::size_t count) {
  return restarting([&] {
    return ::recv(native(descriptor), static_cast<char*>(buffer), clamp_count(count), 0);
  });
}

std::ptrdiff_t socket_send_nonblocking(int descriptor, const void* data, std::size_t count) {
  return without_waiting(descriptor, [&] {
    return ::send(native(descriptor), static_cast<const char*>(data), clamp_count(count), 0);
  });
}

std::ptrdiff_t socket_receive_nonblocking(int descriptor, void* buffer, std::size_t count) {
  return without_waiting(descriptor, [&] {
    return ::recv(native(descriptor), static_cast<char*>(buffer), clamp_count(count), 0);
  });
}

// Windows fails the receive of a datagram longer than the buffer with WSAEMSGSIZE after filling
// the buffer with its start; that start is what was received.
std::ptrdiff_t socket_receive_from(int descriptor, void* buffer, std::size_t count,
                                   sockaddr_in& sender) {
  int length = sizeof sender;
  const int size = clamp_count(count);
  const int result = ::recvfrom(native(descriptor), static_cast<char*>(buffer), size, 0,
                                reinterpret_cast<sockaddr*>(&sender), &length);
  if (result == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) return size;
  return result;
}

std::ptrdiff_t socket_send_to(int descriptor, const void* data, std::size_t count,
                              const sockaddr_in& receiver) {
  return ::sendto(native(descriptor), static_cast<const char*>(data), clamp_count(count), 0,
                  reinterpret_cast<const sockaddr*>(&receiver), sizeof receiver);
}

ReadyState wait_readable(int descriptor, int milliseconds) {
  WSAPOLLFD entry{};
  entry.fd = native(descriptor);
  entry.events = POLLRDNORM;
  const int result = ::WSAPoll(&entry, 1, milliseconds);
  if (result == SOCKET_ERROR) return ReadyState::failed;
  return result == 0 ? ReadyState::timed_out : ReadyState::readable;
}

// select, not WSAPoll: WSAPoll on older Windows never reports a connect that failed, while
// select lists it among the exceptions.
ReadyState wait_writable(int descriptor, int milliseconds) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(native(descriptor), &writable);
  FD_SET(native(descriptor), &failed);
  timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
  const int result = ::select(socket_select_nfds(descriptor), nullptr, &writable, &failed,
                              milliseconds < 0 ? nullptr : &timeout);
  if (result == SOCKET_ERROR) return ReadyState::failed;
  return result == 0 ? ReadyState::timed_out : ReadyState::writable;
}

}  // namespace tallywick
