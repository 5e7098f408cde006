/*
 * Keeps outgoing STUN requests alive until a response or the time-out after the last
 * retransmission ends them. SendDelayed enters a request in a map keyed by transaction ID and
 * posts its first step; OnMessage then writes the message, hands it to SignalSendPacket and posts
 * the next step itself. CheckResponse looks an incoming message up by the same ID, runs the
 * matching handler and deletes the request. Deleting a request also takes it out of the map
 * through Remove, so manager and requests have to stay on one thread.
 */
#include "vesk/p2p/base/stunrequest.h"

#include <algorithm>
#include <vector>

#include "vesk/base/bytebuffer.h"
#include "vesk/base/logging.h"
#include "vesk/base/randomstring.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/p2ptime.h"

namespace p2p {

// --- StunRequestManager ----------------------------------------------------

StunRequestManager::StunRequestManager(vesk_base::Thread* thread)
    : thread_(thread) {}

StunRequestManager::~StunRequestManager() {
  while (!requests_.empty()) {
    StunRequest* request = requests_.begin()->second;
    requests_.erase(requests_.begin());
    // With the manager unset, the request's destructor skips Remove and its own Clear, so the
    // queued step is dropped here by hand.
    request->set_manager(nullptr);
    thread_->Clear(request);
    delete request;
  }
}

void StunRequestManager::SendDelayed(StunRequest* request, int delay) {
  request->set_manager(this);
  if (request->msg_->type() == 0) request->Prepare(request->msg_.get());
  requests_[request->id()] = request;
  thread_->PostDelayed(delay, request, StunRequest::kMsgSendStep);
}

void StunRequestManager::Remove(StunRequest* request) {
  // Erased only when the entry is this request: a request sent later under
  // the same transaction ID took its place, and erasing that entry would
  // leave the later request pending with no owner to delete it.
  auto it = requests_.find(request->id());
  if (it != requests_.end() && it->second == request) {
    requests_.erase(it);
    thread_->Clear(request);
  }
}

void StunRequestManager::Clear() {
  // Deleting a request erases its map entry through Remove, which would invalidate an iterator
  // walking requests_, so the pointers are copied first.
  std::vector<StunRequest*> pending;
  pending.reserve(requests_.size());
  for (const auto& entry : requests_) pending.push_back(entry.second);
  for (StunRequest* request : pending) delete request;
}

bool StunRequestManager::CheckResponse(StunMessage* msg) {
  auto it = requests_.find(msg->transaction_id());
  if (it == requests_.end()) return false;
  StunRequest* request = it->second;
  if (msg->type() == SuccessResponseType(request->type())) {
    request->OnResponse(msg);
  } else if (msg->type() == ErrorResponseType(request->type())) {
    request->OnErrorResponse(msg);
  } else {
    LOG(LS_ERROR) << "Received response with wrong type: " << msg->type()
                  << " (expecting " << SuccessResponseType(request->type())
                  << ")";
    // The request stays pending and goes on retransmitting, so a correct response can still end
    // it.
    return false;
  }
  // Deleted only while still pending: the handler may have cleared the
  // manager, which deleted the request already.
  it = requests_.find(msg->transaction_id());
  if (it != requests_.end() && it->second == request) delete request;
  return true;
}

bool StunRequestManager::CheckResponse(const char* data, size_t size) {
  if (size < kStunHeaderSize) return false;
  std::string id(data + kStunTransactionIdOffset, kStunTransactionIdLength);
  if (requests_.find(id) == requests_.end()) return false;
  StunMessage response;
  vesk_base::ByteBuffer buf(data, size);
  if (!response.Read(&buf)) return false;
  return CheckResponse(&response);
}

// --- StunRequest -----------------------------------------------------------

StunRequest::StunRequest() : StunRequest(new StunMessage()) {}

StunRequest::StunRequest(StunMessage* request) : msg_(request) {
  msg_->SetTransactionID(
      vesk_base::CreateRandomString(kStunTransactionIdLength));
}

StunRequest::~StunRequest() {
  if (manager_) {
    manager_->Remove(this);
    // Remove skips its own Clear when another request holds the ID, so the queued step is dropped
    // here as well.
    manager_->thread()->Clear(this);
  }
}

int StunRequest::Elapsed() const {
  return vesk_base::TimeDiff(P2PTime(), tstamp_);
}

int StunRequest::GetNextDelay() {
  // Counts 0 to 3 give 100, 200, 400 and 800 ms, and from 4 on the cap holds the delay at 1600 ms.
  // The ninth call sets timeout_ but still returns 1600, so the last send gets a full wait before
  // OnTimeout.
  int factor = std::min(1 << count_, kMaxRetransmitFactor);
  int delay = kRetransmitBaseMs * factor;
  ++count_;
  if (count_ == kMaxSends) timeout_ = true;
  return delay;
}

void StunRequest::OnMessage(vesk_base::Message* msg) {
  if (msg->id != kMsgSendStep || !manager_) return;
  if (timeout_) {
    OnTimeout();
    delete this;
    return;
  }
  tstamp_ = P2PTime();
  vesk_base::ByteBuffer buf;
  msg_->Write(&buf);
  manager_->SignalSendPacket(buf.Data(), buf.Length(), this);
  manager_->thread()->PostDelayed(GetNextDelay(), this, kMsgSendStep);
}

}  // namespace p2p
