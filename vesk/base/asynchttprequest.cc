#include "vesk/base/asynchttprequest.h"

#include "vesk/base/logging.h"
#include "vesk/base/socketaddress.h"
#include "vesk/base/socketpool.h"
#include "vesk/base/socketserver.h"
#include "vesk/base/sslsocketfactory.h"
#include "vesk/base/thread.h"

namespace vesk_base {

AsyncHttpRequest::AsyncHttpRequest(const std::string& user_agent)
    : start_delay_(0),
      port_(80),
      secure_(false),
      timeout_(kDefaultHTTPTimeout),
      factory_(new SslSocketFactory(Thread::Current()->socketserver(),
                                    user_agent)),
      pool_(new ReuseSocketPool(factory_.get())),
      client_(user_agent, pool_.get()),
      error_(HE_NONE),
      timed_out_(false) {
  client_.SignalHttpClientComplete.connect(this,
                                           &AsyncHttpRequest::OnClientDone);
}

// Pending time-out and launch messages go with the handler's own clean-up.
AsyncHttpRequest::~AsyncHttpRequest() = default;

void AsyncHttpRequest::OnWorkStart() {
  if (start_delay_ <= 0) {
    LaunchRequest();
  } else {
    Thread::Current()->PostDelayed(start_delay_, this, MSG_LAUNCH_REQUEST);
  }
}

void AsyncHttpRequest::OnWorkStop() {
  // Beyond the log line, the pending launch and time-out go: left queued, a
  // cancelled request would still start its transfer after the delay, with
  // nobody waiting for it.
  Thread* current = Thread::Current();
  current->Clear(this, MSG_TIMEOUT);
  current->Clear(this, MSG_LAUNCH_REQUEST);
  LOG(LS_INFO) << "HttpRequest cancelled";
}

void AsyncHttpRequest::DoWork() {
  // The transfer runs on the starting thread; this worker only waits until
  // it is told to quit.
  while (worker()->ProcessMessages(-1)) {
  }
}

void AsyncHttpRequest::LaunchRequest() {
  factory_->SetProxy(proxy_);
  if (secure_) factory_->UseSSL(host_.c_str());

  // A transparent HTTP proxy is addressed by the client itself.
  const bool transparent = proxy_.type == PROXY_TYPE_HTTPS ||
                           proxy_.type == PROXY_TYPE_UNKNOWN;
  if (port_ == 80 && transparent) client_.set_proxy(proxy_);
  client_.set_redirect_action(HttpClient::REDIRECT_NEVER);

  client_.set_server(SocketAddress(host_, port_));

  LOG(LS_INFO) << "HttpRequest start: " << host_ << client_.request().path;

  Thread::Current()->PostDelayed(timeout_, this, MSG_TIMEOUT);
  client_.start();
}

void AsyncHttpRequest::OnMessage(Message* msg) {
  switch (msg->id) {
    case MSG_TIMEOUT:
      LOG(LS_INFO) << "HttpRequest timed out";
      // A time-out is a failure: report it as one. Left at "none", the
      // error would tell the caller that the request succeeded.
      timed_out_ = true;
      error_ = HE_OPERATION_CANCELLED;
      client_.reset();
      worker()->Quit();
      break;
    case MSG_LAUNCH_REQUEST:
      LaunchRequest();
      break;
    default:
      SignalThread::OnMessage(msg);
      break;
  }
}

void AsyncHttpRequest::OnClientDone(HttpClient* client, HttpError error) {
  // The reset after a time-out ends the transfer through here too; the
  // outcome is already settled then.
  if (timed_out_) return;
  Thread::Current()->Clear(this, MSG_TIMEOUT);

  error_ = error;
  if (error == HE_NONE) {
    LOG(LS_INFO) << "HttpRequest completed successfully";
    std::string location;
    if (client->response().getHeader(HH_LOCATION, &location)) {
      response_redirect_ = location;
    }
  } else {
    LOG(LS_INFO) << "HttpRequest completed with error: "
                 << static_cast<int>(error);
  }
  worker()->Quit();
}

}  // namespace vesk_base
