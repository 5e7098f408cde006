// Test and demo support: Debian's coturn server started in the foreground as
// a STUN-only server on 127.0.0.1 with an ephemeral port (no configuration
// file, no CLI, no TLS), stopped by its pid. A black-box STUN server only.

#ifndef VESK_P2P_BASE_TURNSERVER_TESTUTIL_H_
#define VESK_P2P_BASE_TURNSERVER_TESTUTIL_H_

#include <string>

#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/socketaddress.h"

namespace p2p {

class StunServerProcess {
 public:
  // False when the server is not installed or did not come up; error()
  // says which (and the server's own words).
  bool Start() {
    using namespace vesk_base::testing_util;
    const std::string program = FindProgram("turnserver");
    if (program.empty()) {
      error_ = "coturn's turnserver is not installed";
      return false;
    }
    const auto command = [&](int port) {
      return std::vector<std::string>{program, "-n", "--stun-only", "--no-cli", "-L",
                                      "127.0.0.1", "-p", std::to_string(port), "--no-tls",
                                      "--no-dtls", "--log-file", "stdout"};
    };
    if (process_.StartOnFreePort(command, &port_)) return true;
    error_ = "coturn did not start: " + process_.error();
    return false;
  }
  const std::string& error() const { return error_; }
  vesk_base::SocketAddress address() const {
    return vesk_base::SocketAddress("127.0.0.1", port_);
  }

 private:
  vesk_base::testing_util::ProxyProcess process_;
  int port_ = 0;
  std::string error_;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_TURNSERVER_TESTUTIL_H_
