// The listening socket of the benchmark servers: a free port on 127.0.0.1, printed
// on standard output so that the driving script can read it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

namespace bench {

// The listening descriptor, or -1 after a message naming `program` on standard
// error.
inline int ListenOnLoopback(const char* program) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror(program);
    return -1;
  }
  std::printf("%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  return listener;
}

}  // namespace bench
