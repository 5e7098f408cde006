// Test support: the relay host stand-in (create_session_stub.py) run as a
// child on an ephemeral loopback port, and the requests it saw.

#ifndef VESK_P2P_CLIENT_CREATESESSIONSTUB_TESTUTIL_H_
#define VESK_P2P_CLIENT_CREATESESSIONSTUB_TESTUTIL_H_

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vesk/base/socketadapters_testutil.h"

namespace p2p {

class CreateSessionStub {
 public:
  // False (with |why|) when python3 or the source folder is not at hand, or
  // when the stub did not start (with its exit status and output).
  // |port| 0 picks a free one; with |cert| and |key| it serves HTTPS.
  bool Start(const std::string& body, int fail_first, std::string* why,
             int port = 0, const std::string& cert = "",
             const std::string& key = "") {
    using namespace vesk_base::testing_util;
    const std::string python = FindProgram("python3");
    const char* source = std::getenv("VESK_SOURCE_DIR");
    if (python.empty() || !source || !dir_.ok()) {
      *why = python.empty() ? "python3 is not installed"
             : !source     ? "VESK_SOURCE_DIR is not set"
                           : "no scratch folder";
      return false;
    }
    log_ = dir_.Track(dir_.path() + "/requests.log");
    const auto command = [&](int on) {
      std::vector<std::string> argv = {
          python, std::string(source) + "/vesk/p2p/client/create_session_stub.py",
          "--port", std::to_string(on), "--log", log_, "--fail-first",
          std::to_string(fail_first), "--body", body};
      if (!cert.empty()) {
        argv.insert(argv.end(), {"--cert", cert, "--key", key});
      }
      return argv;
    };
    port_ = port;
    // A fixed port may be held for a while by a test of another run on
    // this machine.
    if (!(port ? server_.StartOnPort(command(port), port, kFixedPortWaitS)
               : server_.StartOnFreePort(command, &port_))) {
      *why = "the relay host stand-in did not start: " + server_.error();
      return false;
    }
    return true;
  }
  static constexpr int kFixedPortWaitS = 60;
  int port() const { return port_; }
  vesk_base::testing_util::TempFolder* folder() { return &dir_; }
  // One line per request: path, token header ("-" without), stream type.
  std::string Requests() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  vesk_base::testing_util::TempFolder dir_;
  vesk_base::testing_util::ProxyProcess server_;
  std::string log_;
  int port_ = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_CLIENT_CREATESESSIONSTUB_TESTUTIL_H_
