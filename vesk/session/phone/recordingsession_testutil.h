// Test support: a session of one thread whose transports are recording
// transports it keeps track of.

#ifndef VESK_SESSION_PHONE_RECORDINGSESSION_TESTUTIL_H_
#define VESK_SESSION_PHONE_RECORDINGSESSION_TESTUTIL_H_

#include <string>
#include <vector>

#include "vesk/base/thread.h"
#include "vesk/p2p/base/basesession.h"
#include "vesk/p2p/base/recordingimplchannel_testutil.h"
#include "vesk/session/phone/mediacontentdescription.h"

namespace phone {

class RecordingSession : public p2p::BaseSession {
 public:
  RecordingSession(vesk_base::Thread* thread, bool initiator)
      : BaseSession(thread, thread, nullptr, "s1", kNsJingleRtp, initiator) {}
  std::vector<p2p::RecordingTransport*> made;

 protected:
  p2p::Transport* CreateTransport(const std::string&) override {
    auto* t = new p2p::RecordingTransport(signaling_thread(), worker_thread());
    made.push_back(t);
    return t;
  }
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_RECORDINGSESSION_TESTUTIL_H_
