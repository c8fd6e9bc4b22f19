/*
 * Builds a connected pair on one thread by listening on a free loopback port, connecting to it and
 * then accepting. No second thread is needed, because the system completes the connection into the
 * listener's backlog before accept is called. The two ends are raw descriptors, so failure paths
 * close them by hand.
 */
#include "support/stream_pair.h"

#include "net/file_descriptor.h"
#include "net/socket_options.h"
#include "net/socket_platform.h"
#include "net/socket_system.h"

namespace tallywick::test {

bool open_loopback_tcp_pair(int ends[2]) {
  const FileDescriptor listener(open_socket(SOCK_STREAM));
  if (!listener) return false;
  sockaddr_in address = make_bind_address(0);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 1) != 0) {
    return false;
  }
  // Port 0 let the system choose, so the real port is read back before connecting.
  address.sin_port = htons(bound_port(listener.get()));
  const int client = open_socket(SOCK_STREAM);
  if (!socket_is_valid(client)) return false;
  if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const int server = accept_connection(listener.get());
    if (socket_is_valid(server)) {
      if (set_no_delay(client) && set_no_delay(server)) {
        ends[0] = client;
        ends[1] = server;
        return true;
      }
      close_socket(server);
    }
  }
  close_socket(client);
  return false;
}

}  // namespace tallywick::test
