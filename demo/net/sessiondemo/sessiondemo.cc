// Two call sessions of one process, initiator and responder, on a signalling
// (main) thread and a worker (media) thread. Each has the contents "audio"
// (channels "rtp"/"rtcp") and "video" ("video_rtp"/"video_rtcp") over UDP
// ports on 127.0.0.1; the channels connect early, the candidates are handed
// from one session to the other on the main thread, negotiation completes,
// and once every transport is readable and writable a connection monitor on
// each session's "rtp" channel prints its statistics every 250 ms.
//
//   sessiondemo [-q] [updates]   updates per monitor (default 6); -q keeps
//                                the info log lines (state changes) off

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/basesession.h"
#include "vesk/p2p/base/loopbacksession_testutil.h"
#include "vesk/p2p/base/testportallocator_testutil.h"
#include "vesk/p2p/base/transportchannelproxy.h"
#include "vesk/session/phone/socketmonitor.h"

namespace {

// Limits only the wait for both sessions to connect; the wait for monitor updates works out its
// own limit from the number of updates wanted.
constexpr int kDemoTimeoutMs = 20000;
// The period of the responder's monitor and also the unit of the update deadline in RunDemo, so a
// change here moves both.
constexpr int kMonitorPeriodMs = 250;

struct ChannelSpec {
  const char* content;
  const char* channel;
  int component;
};
// Component numbers start again at 1 in each content, so a channel is found by content and
// component together. RunDemo looks up "audio" with component 1 for its monitors and needs the
// first row for that.
constexpr ChannelSpec kChannels[] = {
    {"audio", "rtp", 1},
    {"audio", "rtcp", 2},
    {"video", "video_rtp", 1},
    {"video", "video_rtcp", 2},
};

// A loopback session with the ICE credentials of both contents.
class DemoSession : public p2p::LoopbackSession {
 public:
  DemoSession(vesk_base::Thread* main, vesk_base::Thread* worker,
              p2p::PortAllocator* allocator, const char* role, bool initiator)
      : LoopbackSession(main, worker, allocator, role, initiator,
                        "urn:vesk:demo:call") {
    auto* local = new p2p::SessionDescription();
    for (const char* content : {"audio", "video"}) {
      // The initiator passes 1 and the responder 2 for both contents, so the two sessions' entries
      // are made from different numbers.
      p2p::AddDemoTransportInfo(local, content, initiator ? 1 : 2);
    }
    set_local_description(local);
  }
};

// Prints each statistics update of one channel with the time since the
// previous one.
class MonitorPrinter : public sig::has_slots<> {
 public:
  // The slot is connected before Start can be called, so the first update is counted too. The role
  // is kept as a bare pointer and must outlive the printer; RunDemo passes string literals.
  MonitorPrinter(const char* role, p2p::TransportChannel* channel,
                 vesk_base::Thread* worker, vesk_base::Thread* main)
      : role_(role), monitor_(channel, worker, main) {
    monitor_.SignalUpdate.connect(this, &MonitorPrinter::OnUpdate);
  }
  void Start(int period_ms) { monitor_.Start(period_ms); }
  void Stop() { monitor_.Stop(); }
  // The counter has no lock, so OnUpdate has to run on the thread that polls this value in
  // RunDemo's wait. The thread word in each printed line shows whether it did.
  int updates() const { return updates_; }

 private:
  void OnUpdate(phone::SocketMonitor* monitor,
                const std::vector<p2p::ConnectionInfo>& infos) {
    uint32_t now = vesk_base::Time();
    // Before the first update last_ holds no time yet, so 0 is printed instead of a difference.
    // Updates at 1000 and 1250 ms print +0 and then +250.
    int since = updates_ == 0 ? 0 : vesk_base::TimeDiff(now, last_);
    last_ = now;
    ++updates_;
    std::printf("monitor %s rtp update %d (+%d ms, thread %s): %zu "
                "connections\n",
                role_, updates_, since,
                monitor->monitoring_thread()->IsCurrent() ? "main" : "other",
                infos.size());
    for (const p2p::ConnectionInfo& info : infos) {
      std::printf("  %s %s -> %s%s%s rtt=%u sent=%u recv=%u\n",
                  info.best_connection ? "best" : "    ",
                  info.local_candidate.address().ToString().c_str(),
                  info.remote_candidate.address().ToString().c_str(),
                  info.readable ? " readable" : "",
                  info.writable ? " writable" : "", info.rtt,
                  info.sent_total_bytes, info.recv_total_bytes);
    }
  }

  const char* role_;
  phone::SocketMonitor monitor_;
  int updates_ = 0;
  uint32_t last_ = 0;
};

using p2p::WaitFor;

// Returns the exit code: 0 only if both sessions connect in time, both monitors deliver enough
// updates, and both sessions end in progress with no signal off the signalling thread.
int RunDemo(int updates_wanted) {
  // The process's main thread, wrapped by the thread manager.
  vesk_base::Thread& main = *vesk_base::Thread::Current();
  vesk_base::Thread worker;
  worker.SetName("worker");
  if (!worker.Start()) {
    std::fprintf(stderr, "cannot start the worker thread\n");
    return 1;
  }
  bool ok = true;
  {
    // Declared before the sessions that hold a pointer to it, so it is destroyed after them. The
    // inner block ends the lives of all three while the worker thread is still running.
    p2p::LoopbackPortAllocator allocator(false);
    DemoSession initiator(&main, &worker, &allocator, "initiator", true);
    DemoSession responder(&main, &worker, &allocator, "responder", false);
    // Linked in both directions before any channel connects, since candidates found from then on
    // are handed to the peer.
    initiator.set_peer(&responder);
    responder.set_peer(&initiator);

    for (DemoSession* s : {&initiator, &responder}) {
      for (const ChannelSpec& c : kChannels) {
        s->CreateChannel(c.content, c.channel, c.component);
      }
      s->ConnectAllChannelsEarly();
    }
    // No messages travel between the sessions; these four calls play the exchange by hand, in the
    // order offer sent, offer received, accept sent, accept received.
    initiator.SetState(p2p::BaseSession::STATE_SENTINITIATE);
    responder.SetState(p2p::BaseSession::STATE_RECEIVEDINITIATE);
    responder.SetState(p2p::BaseSession::STATE_SENTACCEPT);
    initiator.SetState(p2p::BaseSession::STATE_RECEIVEDACCEPT);
    initiator.CompleteAllNegotiations();
    responder.CompleteAllNegotiations();

    uint32_t start = vesk_base::Time();
    bool connected = WaitFor(
        &main, [&] { return initiator.Connected() && responder.Connected(); },
        kDemoTimeoutMs);
    // Printed before the result is looked at, so the transports' condition is also seen after a
    // timeout.
    initiator.PrintTransports();
    responder.PrintTransports();
    if (!connected) {
      std::printf("not connected after %d ms\n", kDemoTimeoutMs);
      ok = false;
    } else {
      std::printf("connected after %d ms\n",
                  vesk_base::TimeDiff(vesk_base::Time(), start));
      // Both printers live only in this branch, so they are gone before the sessions whose
      // channels they watch.
      MonitorPrinter m1("initiator", initiator.GetChannel("audio", 1),
                        &worker, &main);
      MonitorPrinter m2("responder", responder.GetChannel("audio", 1),
                        &worker, &main);
      // A shorter period is raised to the monitor's least.
      m1.Start(100);
      m2.Start(kMonitorPeriodMs);
      // Allows four periods for each update plus one second: 6 updates give 6 * 250 * 4 + 1000 =
      // 7000 ms. The largest count main accepts, 1000, gives 1001000 ms, which still fits an int.
      bool enough = WaitFor(
          &main,
          [&] {
            return m1.updates() >= updates_wanted &&
                   m2.updates() >= updates_wanted;
          },
          updates_wanted * kMonitorPeriodMs * 4 + 1000);
      m1.Stop();
      m2.Stop();
      if (!enough) {
        std::printf("monitor updates: %d and %d of %d\n", m1.updates(),
                    m2.updates(), updates_wanted);
        ok = false;
      }
    }
    // Also runs after a timeout, so a failed run still reports each session's state.
    // STATE_INPROGRESS is not set anywhere above; the sessions have to reach it themselves once
    // negotiation is complete.
    for (DemoSession* s : {&initiator, &responder}) {
      std::printf("%s state %s, %d signals off the signalling thread\n",
                  s->role(), p2p::BaseSession::StateToString(s->state()).c_str(),
                  s->off_thread_signals());
      if (s->off_thread_signals() != 0 ||
          s->state() != p2p::BaseSession::STATE_INPROGRESS) {
        ok = false;
      }
    }
  }
  // Comes after the block because the sessions and monitors were given this thread and are
  // destroyed while it still runs.
  worker.Stop();
  std::printf(ok ? "demo passed\n" : "demo FAILED\n");
  return ok ? 0 : 1;
}

constexpr char kUsage[] =
    "usage: sessiondemo [-q] [UPDATES]   two sessions over loopback, then their monitors' updates\n"
    "  UPDATES   updates per connection monitor, 1..1000 (default 6)\n"
    "  -q        leaves out the info log lines (the state changes)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  bool quiet = false;
  int updates = 6;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-q") == 0) {
      quiet = true;
    } else {
      // Text that does not begin with a number becomes 0 and fails the range test, so an unknown
      // option such as "-x" prints the usage and exits with 2. If several counts are given, the
      // last one holds.
      updates = std::atoi(argv[i]);
      if (updates < 1 || updates > 1000) {
        std::fputs(kUsage, stderr);
        return 2;
      }
    }
  }
  // Line buffering makes each line appear as it is printed, even when the output goes to a pipe or
  // a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  vesk_base::LogMessage::LogToDebug(quiet ? vesk_base::LS_WARNING
                                          : vesk_base::LS_INFO);
  return RunDemo(updates);
}
