/*
 * Sends a session's relay request to the allocator's thread and handles the answer on the
 * session's own. SendSessionRequest posts a Request through the allocator's gate; the answer
 * returns through the static Deliver, which posts it to OnMessage. A 200 response goes to the base
 * class for parsing, while other statuses and failures call TryCreateRelaySession for another
 * attempt. The mutexes of Link and Gate are taken one after the other, not nested, and a message
 * is posted with the receiver's mutex held so that the receiver cannot vanish meanwhile.
 */
#include "vesk/vernostin/ostinportallocatorsession.h"

#include <utility>

#include "vesk/base/httpcommon.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"

namespace ostin {

namespace {

// The status line of a headers text, for the log (the rest may carry the
// relay server's cookies).
std::string StatusLine(const std::string& headers) {
  // "HTTP/1.1 404 Not Found\r\nX: y" gives "HTTP/1.1 404 Not Found". Without a line end
  // find_first_of returns npos and the whole text is kept.
  return headers.substr(0, headers.find_first_of("\r\n"));
}

}  // namespace

OstinPortAllocatorSession::OstinPortAllocatorSession(
    OstinPortAllocator* allocator, const std::string& content_name,
    int component, const std::string& ice_ufrag, const std::string& ice_pwd,
    const std::vector<vesk_base::SocketAddress>& stun_hosts,
    const std::vector<std::string>& relay_hosts,
    const std::string& relay_token, const std::string& user_agent,
    OstinHttpClient* client, const std::string& connection_name)
    : HttpPortAllocatorSessionBase(allocator, content_name, component,
                                   ice_ufrag, ice_pwd, stun_hosts,
                                   relay_hosts, relay_token, user_agent),
      client_(client),
      connection_name_(connection_name),
      link_(std::make_shared<Link>()),
      allocator_gate_(allocator->gate()) {
  link_->session = this;
  // Serves until SendSessionRequest finds a network thread set.
  link_->thread = vesk_base::Thread::Current();
}

OstinPortAllocatorSession::~OstinPortAllocatorSession() {
  // Answers posted before this point are cleared with the session's
  // messages; none can be posted after it.
  std::lock_guard<std::mutex> lock(link_->mutex);
  link_->session = nullptr;
}

void OstinPortAllocatorSession::SendSessionRequest(const std::string& host,
                                                   int port) {
  {
    std::lock_guard<std::mutex> lock(link_->mutex);
    // Updated before the request leaves, so the answer is posted to the thread the session runs on
    // by then.
    if (network_thread()) link_->thread = network_thread();
  }
  auto* request = new Request;
  request->link = link_;
  request->host = host;
  request->port = port;
  request->path = GetSessionRequestPath();
  request->token = relay_token();
  {
    std::lock_guard<std::mutex> lock(allocator_gate_->mutex);
    // The allocator's destructor needs the same mutex, so the pointer stays valid until Post has
    // queued the request, which then belongs to the queue.
    if (allocator_gate_->allocator) {
      allocator_gate_->thread->Post(allocator_gate_->allocator,
                                    OstinPortAllocator::MSG_SEND_REQUEST,
                                    request);
      return;
    }
  }
  // The allocator is gone and no answer will come, so this path starts no retry.
  delete request;
  LOG(LS_ERROR) << "Failed to send http request";
}

void OstinPortAllocatorSession::Deliver(const std::shared_ptr<Link>& link,
                                        uint32_t id, Answer* answer) {
  std::lock_guard<std::mutex> lock(link->mutex);
  // Deleting here keeps the promise that |answer| is taken in either case.
  if (!link->session || !link->thread) {
    delete answer;
    return;
  }
  link->thread->Post(link->session, id, answer);
}

void OstinPortAllocatorSession::OnMessage(vesk_base::Message* msg) {
  if (msg->id != MSG_REQUEST_DONE && msg->id != MSG_REQUEST_FAILED) {
    HttpPortAllocatorSessionBase::OnMessage(msg);
    return;
  }
  std::unique_ptr<Answer> answer(static_cast<Answer*>(msg->data));
  // The unique_ptr owns the answer from here on; clearing the field keeps it from being deleted
  // twice.
  msg->data = nullptr;
  if (msg->id == MSG_REQUEST_DONE) {
    OnRequestDone(answer->headers, answer->body);
  } else {
    OnRequestFailed(answer->error);
  }
}

void OstinPortAllocatorSession::OnRequestDone(const std::string& headers,
                                              const std::string& body) {
  vesk_base::HttpResponseData response;
  // Set before parsing, so that an empty or garbled text counts as a failure instead of leaving
  // the status to chance.
  response.scode = 500;
  // A text without a status line leaves the 500.
  response.parseLeader(headers.data(), headers.size());
  if (response.scode == 200) {
    ReceiveSessionResponse(body);
    return;
  }
  LOG(LS_ERROR) << "Failed to create relay session: " << StatusLine(headers);
  TryCreateRelaySession();
}

void OstinPortAllocatorSession::OnRequestFailed(int error) {
  LOG(LS_ERROR) << "Failed to send http request via browser (error " << error
                << ")";
  TryCreateRelaySession();
}

}  // namespace ostin
