// relaystub: the loopback relay server of the tests as a process of its own,
// for demonstrations whose helpers need a relay host to allocate on.
//
//   relaystub
//
// Listens on 127.0.0.1 (UDP, TCP and SSL-TCP, ephemeral ports) and prints
// one line once it does:
//   udp <port> tcp <port> ssltcp <port>
// Runs until its standard input closes or it gets SIGTERM or SIGINT; then
// prints
//   allocate_requests=<n> send_requests=<n>
// and exits 0.

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "vesk/base/thread.h"
#include "vesk/p2p/base/relayserver_testutil.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// True when standard input reached its end (or failed).
bool InputClosed() {
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0) return false;
  if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  char byte;
  return read(STDIN_FILENO, &byte, 1) <= 0;
}

constexpr char kUsage[] =
    "usage: relaystub   a relay on 127.0.0.1; prints \"udp P tcp P ssltcp P\", serves until stdin"
    " closes or SIGTERM/SIGINT, then prints its request counts\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  vesk_base::Thread* thread =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  int rc = 0;
  {
    p2p::RelayServerStub relay(thread);
    const int udp = relay.udp_address().port();
    const int tcp = relay.tcp_address().port();
    const int ssltcp = relay.ssltcp_address().port();
    if (udp == 0 || tcp == 0 || ssltcp == 0) {
      std::fprintf(stderr, "relaystub: could not listen on 127.0.0.1\n");
      rc = 1;
    } else {
      std::printf("udp %d tcp %d ssltcp %d\n", udp, tcp, ssltcp);
      std::fflush(stdout);
      while (!g_stop && !InputClosed()) thread->ProcessMessages(50);
      std::printf("allocate_requests=%d send_requests=%d\n",
                  relay.allocate_requests, relay.send_requests);
      std::fflush(stdout);
    }
  }
  vesk_base::ThreadManager::Instance()->UnwrapCurrentThread();
  return rc;
}
