// Addresses on loopback where no server answers, for the tests of connects that fail.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// The game address of a server on this machine's loopback at `port`.
inline std::string loopback_address(uint16_t port) { return "zim://127.0.0.1:" + std::to_string(port); }

// A UDP socket bound on loopback that never answers: a server that is not there. It stays bound for
// its lifetime, so no other program can take the port meanwhile.
class DeadAddress {
 public:
  DeadAddress() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~DeadAddress() { ::close(fd_); }
  DeadAddress(const DeadAddress&) = delete;
  DeadAddress& operator=(const DeadAddress&) = delete;
  uint16_t port() const { return port_; }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string address() const { return "zim://" + target(); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A UDP port on loopback that nothing listens on now: bound once to find it, then let go (for tests
// that need the port to outlive the call; another program could take it, which on a test machine's
// loopback does not happen within a test).
inline uint16_t dead_udp_port() { return DeadAddress().port(); }
