/*
 * Takes relay session requests from sessions on their network threads to the browser's HTTP client
 * and brings the outcomes back. A session posts a Request through the Gate; OnMessage and
 * SendRequest then run on the allocator's thread, build the HTTP request and tie its signals to a
 * Forwarder. The Forwarder posts the outcome through the session's Link and removes itself. Gate
 * and Link are reference counted and guarded by a mutex, so they outlast whichever side is
 * destroyed first.
 */
#include "vesk/vernostin/ostinportallocator.h"

#include <utility>

#include "vesk/base/httpcommon.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/client/httpportallocatorsession.h"
#include "vesk/vernostin/ostinhttpclient.h"
#include "vesk/vernostin/ostinhttprequest.h"
#include "vesk/vernostin/ostinportallocatorsession.h"

namespace ostin {

// Lives on the allocator's thread while its request is in flight and takes
// the request's outcome to the session's thread.
class OstinPortAllocator::Forwarder : public sig::has_slots<> {
 public:
  Forwarder(OstinPortAllocator* allocator,
            std::shared_ptr<OstinPortAllocatorSession::Link> link)
      : allocator_(allocator), link_(std::move(link)) {}

  void OnDone(const std::string& headers, const std::string& body) {
    auto* answer = new OstinPortAllocatorSession::Answer;
    answer->headers = headers;
    answer->body = body;
    Finish(OstinPortAllocatorSession::MSG_REQUEST_DONE, answer);
  }
  void OnFailed(int error) {
    auto* answer = new OstinPortAllocatorSession::Answer;
    answer->error = error;
    Finish(OstinPortAllocatorSession::MSG_REQUEST_FAILED, answer);
  }

 private:
  // Both outcomes end here. Deliver takes |answer| whether or not the session still lives, so it
  // is not deleted here.
  void Finish(uint32_t id, OstinPortAllocatorSession::Answer* answer) {
    OstinPortAllocatorSession::Deliver(link_, id, answer);
    allocator_->Forget(this);  // deletes this
  }

  OstinPortAllocator* allocator_;
  std::shared_ptr<OstinPortAllocatorSession::Link> link_;
};

OstinPortAllocator::OstinPortAllocator(
    vesk_base::NetworkManager* network_manager, const std::string& user_agent,
    OstinHttpClient* client, const std::string& connection_name)
    : HttpPortAllocatorBase(network_manager, nullptr, user_agent),
      client_(client),
      connection_name_(connection_name),
      gate_(std::make_shared<Gate>()) {
  gate_->allocator = this;
  // The constructing thread becomes the one that sessions post their requests to.
  gate_->thread = vesk_base::Thread::Current();
}

OstinPortAllocator::~OstinPortAllocator() {
  {
    // Sessions post while holding this mutex, so once the pointer is null no further request can
    // be queued for this object.
    std::lock_guard<std::mutex> lock(gate_->mutex);
    gate_->allocator = nullptr;
  }
  // The requests still pending stay with the client, which drops their
  // answers.
  forwarders_.clear();
  DeleteSharedSessions();
}

p2p::PortAllocatorSession* OstinPortAllocator::CreateSessionInternal(
    const std::string& content_name, int component,
    const std::string& ice_ufrag, const std::string& ice_pwd) {
  return new OstinPortAllocatorSession(
      this, content_name, component, ice_ufrag, ice_pwd, stun_hosts(),
      relay_hosts(), relay_token(), agent(), client_, connection_name_);
}

void OstinPortAllocator::OnMessage(vesk_base::Message* msg) {
  if (msg->id == MSG_SEND_REQUEST) SendRequest(msg->data);
  // SendRequest only borrows the data: the link is copied into the forwarder and the texts into
  // the request before this deletes it.
  delete msg->data;
}

void OstinPortAllocator::SendRequest(vesk_base::MessageData* data) {
  auto* params = static_cast<OstinPortAllocatorSession::Request*>(data);
  // Without a client the session still gets a failure, which makes it try again instead of
  // waiting.
  if (!client_) {
    LOG(LS_ERROR) << "Failed to send http request";
    auto* answer = new OstinPortAllocatorSession::Answer;
    answer->error = OstinHttpClient::kErrorConnectionClosed;
    OstinPortAllocatorSession::Deliver(
        params->link, OstinPortAllocatorSession::MSG_REQUEST_FAILED, answer);
    return;
  }
  OstinHttpRequest* request = client_->CreateRequest(connection_name_);
  request->SetAddress(vesk_base::SocketAddress(params->host, params->port));
  request->request().path = params->path;
  request->set_verb("POST");
  // Only port 443 selects https; 8080, for instance, goes out as plain http.
  request->set_proto(params->port == 443 ? "https" : "http");
  vesk_base::HttpRequestData& http = request->request();
  // The POST has no body; what the relay needs is in the path and the headers.
  http.changeHeader("Content-Length", "0", vesk_base::COMBINE_AUTO);
  http.changeHeader(p2p::kRelayAuthHeader, params->token,
                    vesk_base::COMBINE_AUTO);
  http.changeHeader(p2p::kStreamTypeHeader, p2p::kStreamTypeValue,
                    vesk_base::COMBINE_AUTO);

  auto forwarder = std::make_unique<Forwarder>(this, params->link);
  Forwarder* raw = forwarder.get();
  request->SignalDone.connect(raw, &Forwarder::OnDone);
  request->SignalFailed.connect(raw, &Forwarder::OnFailed);
  // Stored before Send, because Forget finds the forwarder by this key. An entry added after the
  // outcome had come would stay until the allocator's destructor.
  forwarders_[raw] = std::move(forwarder);
  if (!client_->Send(request)) {
    // The client dropped the request; the session moves on to its next
    // relay host rather than waiting for an answer that never comes.
    LOG(LS_ERROR) << "Failed to send http request";
    // Deletes |raw| by way of Finish and Forget, so it must not be used after this.
    raw->OnFailed(OstinHttpClient::kErrorConnectionClosed);
  }
}

void OstinPortAllocator::Forget(Forwarder* forwarder) {
  forwarders_.erase(forwarder);
}

}  // namespace ostin
