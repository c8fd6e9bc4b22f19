#pragma once

// The operating system's BSD socket declarations (addresses, socket calls, option names): Winsock
// 2 on Windows, the POSIX headers elsewhere. Portable socket code includes this header instead of
// the system's; what differs beyond the declarations lives in socket_platform_<os>.cpp.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif
