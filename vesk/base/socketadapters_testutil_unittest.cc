#include "vesk/base/socketadapters_testutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vesk_base {
namespace testing_util {
namespace {

// A socket of this process listening on a loopback port of its own (and
// not handed down to the programs it starts), with room for the probes of
// a start that are never accepted.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 && listen(fd_, 128) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
      port_ = ntohs(sa.sin_port);
    }
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};

// A program that answers on its port is up only when the listener there is
// its own: on a busy machine another program may take a port between its
// pick and the server's bind.
TEST(ProxyProcessTest, AServerIsUpOnlyOnAPortItListensOnItself) {
  Listener other;
  ASSERT_GT(other.port(), 0);
  EXPECT_EQ(PortOwner::kThisProcess, ListenerOfPort(getpid(), other.port()));

  // A program that never listens, on a port someone else answers on.
  ProxyProcess never;
  EXPECT_FALSE(never.Start({"/bin/sh", "-c", "sleep 0.3"}, other.port()));
  EXPECT_TRUE(never.port_taken());
  EXPECT_NE(std::string::npos, never.error().find("another program listened on port"))
      << never.error();

  // One that does, on a port of its own.
  const std::string python = FindProgram("python3");
  if (python.empty()) VESK_TEST_MISSING() << "python3 is not installed";
  ProxyProcess server;
  int port = 0;
  ASSERT_TRUE(server.StartOnFreePort(
      [&](int on) {
        return std::vector<std::string>{python, "-m", "http.server", "--bind", "127.0.0.1",
                                        std::to_string(on)};
      },
      &port))
      << server.error();
  EXPECT_FALSE(server.port_taken());
  EXPECT_NE(port, other.port());
  EXPECT_EQ(PortOwner::kOther, ListenerOfPort(getpid(), port));
}

}  // namespace
}  // namespace testing_util
}  // namespace vesk_base
