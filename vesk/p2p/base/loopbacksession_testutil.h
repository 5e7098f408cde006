// Test and demo support: a call session of one process whose peer is another session
// of the same process. It hands its candidates to the peer and grants
// signalling at once, as the call control would after sending them, and
// counts signals that reach it off the signalling thread.

#ifndef VESK_P2P_BASE_LOOPBACKSESSION_TESTUTIL_H_
#define VESK_P2P_BASE_LOOPBACKSESSION_TESTUTIL_H_

#include <cstdio>
#include <string>
#include <vector>

#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/basesession.h"

namespace p2p {

// The cases cover the three states by name; a value outside them falls through to the "?" at the
// end, so the result is never null and can go straight to printf.
inline const char* TransportStateName(TransportState state) {
  switch (state) {
    case TRANSPORT_STATE_NONE: return "NONE";
    case TRANSPORT_STATE_SOME: return "SOME";
    case TRANSPORT_STATE_ALL: return "ALL";
  }
  return "?";
}

// ICE credentials of side |n| for |content| in |description|.
inline void AddDemoTransportInfo(SessionDescription* description,
                                 const std::string& content, int n) {
  // Content "audio" with n 1 gives the ufrag "audioufrag1" and the password
  // "audiopassword-of-side-1", so credentials differ both between sides and between contents.
  TransportDescription transport;
  transport.ice_ufrag = content + "ufrag" + std::to_string(n);
  transport.ice_pwd = content + "password-of-side-" + std::to_string(n);
  description->AddTransportInfo(TransportInfo(content, transport));
}

// Each signal handler first checks the thread and then acts within the same call, so one session's
// signal can run straight into the other session's transport. The peer must be set before the
// first candidates are ready, since that handler uses it without a test.
class LoopbackSession : public BaseSession {
 public:
  LoopbackSession(vesk_base::Thread* main, vesk_base::Thread* worker,
                  PortAllocator* allocator, const char* role,
                  bool initiator, const char* content_type)
      : BaseSession(main, worker, allocator, "s1", content_type, initiator),
        role_(role) {}

  // The peer is neither owned nor copied; it has to exist for as long as this session can raise
  // candidates.
  void set_peer(LoopbackSession* peer) { peer_ = peer; }
  const char* role() const { return role_; }
  int off_thread_signals() const { return off_thread_signals_; }
  void set_verbose(bool verbose) { verbose_ = verbose; }

  // Every transport readable and writable.
  bool Connected() {
    // With no transports the loop below would find nothing against it and report a connection, so
    // the empty case is answered first.
    if (transport_proxies().empty()) return false;
    for (const auto& [name, proxy] : transport_proxies()) {
      Transport* t = proxy->impl();
      if (t->readable() != TRANSPORT_STATE_ALL ||
          t->writable() != TRANSPORT_STATE_ALL) {
        return false;
      }
    }
    return true;
  }

  void PrintTransports() {
    for (const auto& [name, proxy] : transport_proxies()) {
      Transport* t = proxy->impl();
      std::printf("%s %s transport: readable %s writable %s\n", role_,
                  name.c_str(), TransportStateName(t->readable()),
                  TransportStateName(t->writable()));
    }
  }

  void CompleteAllNegotiations() {
    for (const auto& [name, proxy] : transport_proxies()) {
      proxy->CompleteNegotiation();
    }
  }

 protected:
  void OnTransportRequestSignaling(Transport* transport) override {
    CheckThread();
    // The grant is given inside the request itself, so whatever the transport needs for it must be
    // in place before it asks.
    transport->OnSignalingReady();
  }
  void OnTransportConnecting(Transport* transport) override {
    CheckThread();
    if (verbose_) {
      std::printf("%s %s transport connecting\n", role_,
                  transport->content_name().c_str());
    }
  }
  void OnTransportWritable(Transport* transport) override {
    CheckThread();
    if (verbose_) {
      std::printf("%s %s transport writable %s\n", role_,
                  transport->content_name().c_str(),
                  TransportStateName(transport->writable()));
    }
  }
  void OnTransportProxyCandidatesReady(
      TransportProxy* proxy,
      const std::vector<Candidate>& candidates) override {
    CheckThread();
    if (verbose_) {
      std::printf("%s %s: %zu candidates handed to the %s\n", role_,
                  proxy->content_name().c_str(), candidates.size(),
                  peer_->role());
    }
    TransportProxy* remote =
        peer_->GetTransportProxy(proxy->content_name());
    // Contents are matched by name. A peer that has no transport for this content gets nothing,
    // and the candidates are not kept for later.
    if (remote) remote->impl()->OnRemoteCandidates(candidates);
  }
  void OnCandidatesAllocationDone() override {
    CheckThread();
    if (verbose_) {
      std::printf("%s: candidates of every content allocated\n", role_);
    }
  }

 private:
  void CheckThread() {
    // An off-thread signal is counted and the run goes on, so a test can compare
    // off_thread_signals() with zero at its end.
    if (!signaling_thread()->IsCurrent()) ++off_thread_signals_;
  }

  // Only the pointer is held, so the text must outlive the session; a string literal does.
  const char* role_;
  LoopbackSession* peer_ = nullptr;
  int off_thread_signals_ = 0;
  bool verbose_ = true;
};

// Runs the main thread's messages until |done| or |ms| passed.
template <class Done>
bool WaitFor(vesk_base::Thread* main, Done done, int ms) {
  uint32_t start = vesk_base::Time();
  // The condition is tested before the clock, so one that already holds returns without running a
  // message. Time is checked only between calls of ProcessMessages, so the wait may last somewhat
  // longer than |ms|.
  while (!done() && vesk_base::TimeDiff(vesk_base::Time(), start) < ms) {
    main->ProcessMessages(10);
  }
  // Asked once more, because the last messages may have met the condition just as the time ran
  // out. |done| must therefore bear being called repeatedly.
  return done();
}

}  // namespace p2p

#endif  // VESK_P2P_BASE_LOOPBACKSESSION_TESTUTIL_H_
