// For tests and demos on the loopback interface: an even port P with P and
// P + 1 both free on 127.0.0.1 (0 when none was found).
#ifndef MORVA_UDP_TRANSPORT_UDPTESTPORTS_H_
#define MORVA_UDP_TRANSPORT_UDPTESTPORTS_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace morva {

inline uint16_t FreeLoopbackPortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) return 0;
    bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    close(probe);
    const uint16_t p = static_cast<uint16_t>(ntohs(a.sin_port) & ~1u);
    bool free = p > 1024;
    for (int k = 0; k < 2 && free; ++k) {
      const int s = socket(AF_INET, SOCK_DGRAM, 0);
      a.sin_port = htons(static_cast<uint16_t>(p + k));
      free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
      close(s);
    }
    if (free) return p;
  }
  return 0;
}

}  // namespace morva

#endif  // MORVA_UDP_TRANSPORT_UDPTESTPORTS_H_
