// STUN transactions: outgoing requests with their retransmission schedule,
// and the manager that sends them through its owner and matches responses.

#ifndef VESK_P2P_BASE_STUNREQUEST_H_
#define VESK_P2P_BASE_STUNREQUEST_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/stun.h"

namespace p2p {

class StunRequest;

// Owns the pending requests of one sender. It never touches a socket: the
// owner sends what SignalSendPacket carries and feeds back the responses.
// Everything runs on the manager's thread.
class StunRequestManager {
 public:
  explicit StunRequestManager(vesk_base::Thread* thread);
  ~StunRequestManager();
  StunRequestManager(const StunRequestManager&) = delete;
  StunRequestManager& operator=(const StunRequestManager&) = delete;

  // Takes the request; its first send comes from the thread's loop after
  // |delay| ms, never inside the call.
  void Send(StunRequest* request) { SendDelayed(request, 0); }
  void SendDelayed(StunRequest* request, int delay);

  // Forgets the request (without deleting it) and drops its queued step.
  void Remove(StunRequest* request);
  // Deletes every pending request.
  void Clear();
  bool empty() const { return requests_.empty(); }

  // True when the message answered a pending request, whose handler then
  // ran and which is then deleted.
  bool CheckResponse(StunMessage* msg);
  // The same for raw bytes: false without parsing when they are shorter
  // than a header or carry no pending transaction id.
  bool CheckResponse(const char* data, size_t size);

  vesk_base::Thread* thread() const { return thread_; }

  // (bytes, count, request)
  sig::signal3<const void*, size_t, StunRequest*> SignalSendPacket;

 private:
  vesk_base::Thread* thread_;
  std::map<std::string, StunRequest*> requests_;
};

class StunRequest : public vesk_base::MessageHandler {
 public:
  // The step message posted to the request on the manager's thread.
  static constexpr uint32_t kMsgSendStep = 1;
  // Retransmission schedule: 100 ms doubling up to 1600 ms, 9 sends.
  static constexpr int kRetransmitBaseMs = 100;
  static constexpr int kMaxRetransmitFactor = 16;
  static constexpr int kMaxSends = 9;

  // An empty StunMessage.
  StunRequest();
  // Takes |request| (for instance an IceMessage).
  explicit StunRequest(StunMessage* request);
  ~StunRequest() override;

  const std::string& id() const { return msg_->transaction_id(); }
  int type() const { return msg_->type(); }
  const StunMessage* msg() const { return msg_.get(); }
  // Milliseconds since the latest send.
  int Elapsed() const;
  void set_manager(StunRequestManager* manager) { manager_ = manager; }

 protected:
  // Fills in the message before the first send, when its type is still 0.
  virtual void Prepare(StunMessage* /*request*/) {}
  virtual void OnResponse(StunMessage* /*response*/) {}
  virtual void OnErrorResponse(StunMessage* /*response*/) {}
  virtual void OnTimeout() {}
  // The delay before the next step; sets the time-out after the last send.
  virtual int GetNextDelay();

  int count_ = 0;
  bool timeout_ = false;
  StunRequestManager* manager_ = nullptr;

 private:
  friend class StunRequestManager;
  void OnMessage(vesk_base::Message* msg) override;

  std::unique_ptr<StunMessage> msg_;
  uint32_t tstamp_ = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_STUNREQUEST_H_
