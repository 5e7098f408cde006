// Candidate gathering on the test adapters: per network (127.0.0.1,
// 127.0.0.2 and ::1), the allocation phases and the candidates (local udp
// and tcp, a "stun" candidate from a STUN-only coturn, relay udp, tcp and
// ssltcp from the loopback relay), then the allocation done signal; after
// two keep-alive periods the count of "stun" candidates; then the
// connectivity checker's per-interface round-trip times as JSON.
//
//   gatherdemo         everything (a few seconds)
//   gatherdemo -q      without the keep-alive wait
//
// The keep-alive periods pass on the process's fake clock, ten times as fast
// as real time, while the STUN server answers in real time; the clock is
// real again before the checker measures its round trips.
//
// Uses the adapter fixture named by VESK_TEST_ADAPTERS, or writes one of its
// own; the checker's relay host stand-in is found through VESK_SOURCE_DIR.

#include <json/json.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "vesk/base/logging.h"
#include "vesk/base/networkmanager.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/relayserver_testutil.h"
#include "vesk/p2p/base/stunport.h"
#include "vesk/p2p/base/turnserver_testutil.h"
#include "vesk/p2p/client/basicportallocator.h"
#include "vesk/p2p/client/basicportallocatorsession.h"
#include "vesk/p2p/client/connectivitychecker.h"
#include "vesk/p2p/client/createsessionstub_testutil.h"
#include "vesk/vernostin/candidatejson.h"

namespace {

// Prints the log lines of interest as they come.
class PhaseLog {
 public:
  PhaseLog() : stream_(text_) {
    vesk_base::LogMessage::AddLogToStream(&stream_, vesk_base::LS_INFO);
  }
  ~PhaseLog() { vesk_base::LogMessage::RemoveLogToStream(&stream_); }
  void Flush() {
    size_t end;
    while ((end = text_.find('\n', done_)) != std::string::npos) {
      const std::string line = text_.substr(done_, end - done_);
      done_ = end + 1;
      if (line.find("Allocation Phase=") != std::string::npos)
        std::printf("%s\n", line.c_str() + line.find("Jingle:"));
    }
  }

 private:
  std::string text_;
  vesk_base::StringStream stream_;
  size_t done_ = 0;
};

struct Gatherer : public sig::has_slots<> {
  void OnCandidates(p2p::PortAllocatorSession*,
                    const std::vector<p2p::Candidate>& candidates) {
    log->Flush();
    for (const p2p::Candidate& c : candidates) {
      std::printf("  candidate %-5s %-6s %s (network %s)\n", c.type().c_str(),
                  c.protocol().c_str(), c.address().ToString().c_str(),
                  c.network_name().c_str());
    }
  }
  void OnDone(p2p::PortAllocatorSession*) {
    log->Flush();
    if (!done) std::printf("candidates allocation done\n");
    done = true;
  }
  PhaseLog* log = nullptr;
  bool done = false;
};

// Moves the fake clock on by |ms| in steps of 100 ms, each after 10 ms of
// real time for the sockets, serving what falls due.
void PumpFakeTime(vesk_base::Thread* thread, int ms) {
  constexpr int kStepMs = 100;
  constexpr int kRealMs = 10;
  platform::AdvanceFakeClockMs(0);  // from the real reading on
  for (int passed = 0; passed < ms; passed += kStepMs) {
    thread->socketserver()->Wait(kRealMs, true);
    platform::AdvanceFakeClockMs(kStepMs);
    thread->ProcessMessages(0);
  }
}

bool Pump(vesk_base::Thread* thread, const std::function<bool()>& until,
          int ms, PhaseLog* log) {
  const uint32_t start = vesk_base::Time();
  while (!until() && vesk_base::TimeDiff(vesk_base::Time(), start) < ms) {
    thread->ProcessMessages(10);
    if (log) log->Flush();
  }
  return until();
}

std::string g_fixture_path;

void UseAdapterFixture() {
  if (std::getenv("VESK_TEST_ADAPTERS")) return;
  char path[] = "/tmp/gatherdemo_adaptersXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return;
  const char text[] = "vtest0 127.0.0.1/8 ::1/128\nvtest1 127.0.0.2/8\n";
  if (write(fd, text, sizeof(text) - 1) < 0) std::perror("write");
  close(fd);
  g_fixture_path = path;
  setenv("VESK_TEST_ADAPTERS", path, 1);
}

int RunChecker(vesk_base::Thread* thread, const p2p::RelayServerStub& relay,
               const vesk_base::SocketAddress& stun) {
  const std::string body =
      "username=u\npassword=p\nrelay.ip=127.0.0.1\nrelay.udp_port=" +
      std::to_string(relay.udp_address().port()) + "\nrelay.tcp_port=" +
      std::to_string(relay.tcp_address().port()) + "\nrelay.ssltcp_port=" +
      std::to_string(relay.ssltcp_address().port()) + "\n";
  p2p::CreateSessionStub http, https;
  std::string why;
  if (!http.Start(body, 0, &why) || !https.Start(body, 0, &why)) {
    std::printf("connectivity check skipped: %s\n", why.c_str());
    return 0;
  }
  p2p::ConnectivityChecker checker(thread, "demo@vesk", "demo-session",
                                   "gatherdemo", "demo-token", "");
  checker.set_stun_address(stun);
  checker.set_relay_host("127.0.0.1");
  checker.SetRelayHostPortsForTesting(http.port(), https.port());
  checker.Initialize();
  struct Done : public sig::has_slots<> {
    bool done = false;
    void On(p2p::ConnectivityChecker*) { done = true; }
  } done;
  checker.SignalCheckDone.connect(&done, &Done::On);
  checker.Start();
  if (!Pump(thread, [&] { return done.done; }, 6000, nullptr)) {
    std::printf("connectivity check did not finish\n");
    return 1;
  }
  Json::Value value;
  ostin::NetworkInfoToJson(checker.GetResults(), &value);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "  ";
  std::printf("connectivity check:\n%s\n",
              Json::writeString(writer, value).c_str());
  return 0;
}

constexpr char kUsage[] =
    "usage: gatherdemo      gathering on the test adapters, two keep-alive periods, the checker\n"
    "       gatherdemo -q   the same without the keep-alive wait\n"
    "VESK_TEST_ADAPTERS names the adapter fixture (else one is written), VESK_SOURCE_DIR the"
    " source tree (for the checker's relay host stand-in).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool quick = argc > 1 && std::strcmp(argv[1], "-q") == 0;
  UseAdapterFixture();
  vesk_base::Thread* thread =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  p2p::StunServerProcess stun;
  if (!stun.Start()) {
    std::fprintf(stderr, "gatherdemo: %s\n", stun.error().c_str());
    return 1;
  }
  p2p::RelayServerStub relay(thread);
  std::printf("STUN server %s; relay udp %s tcp %s ssltcp %s\n",
              stun.address().ToString().c_str(),
              relay.udp_address().ToString().c_str(),
              relay.tcp_address().ToString().c_str(),
              relay.ssltcp_address().ToString().c_str());

  int rc = 0;
  {
    PhaseLog log;
    vesk_base::BasicNetworkManager networks;
    p2p::BasicPortAllocator allocator(&networks, nullptr, stun.address(),
                                      relay.udp_address(), relay.tcp_address(),
                                      relay.ssltcp_address());
    allocator.set_flags(p2p::PORTALLOCATOR_ENABLE_IPV6);
    std::unique_ptr<p2p::BasicPortAllocatorSession> session(
        static_cast<p2p::BasicPortAllocatorSession*>(
            allocator.CreateSession("demo", "audio", 1, "", "")));
    Gatherer gatherer;
    gatherer.log = &log;
    session->SignalCandidatesReady.connect(&gatherer, &Gatherer::OnCandidates);
    session->SignalCandidatesAllocationDone.connect(&gatherer,
                                                    &Gatherer::OnDone);
    session->GetInitialPorts();
    session->StartGettingPorts();
    if (!Pump(thread, [&] { return gatherer.done; }, 10000, &log)) {
      std::printf("allocation did not finish\n");
      rc = 1;
    }
    if (!quick) {
      const int wait = 2 * p2p::StunPort::kKeepAliveDelayMs + 1000;
      std::printf("waiting %d ms (two keep-alive periods)\n", wait);
      PumpFakeTime(thread, wait);
    }
    for (p2p::Port* port : session->ports()) {
      if (port->type() != "stun") continue;
      std::printf("%s: %zu stun candidate(s)\n", port->ToString().c_str(),
                  port->candidates().size());
    }
  }
  platform::ClearFakeClock();
  rc |= RunChecker(thread, relay, stun.address());
  if (!g_fixture_path.empty()) {
    unsetenv("VESK_TEST_ADAPTERS");
    unlink(g_fixture_path.c_str());
  }
  return rc;
}
