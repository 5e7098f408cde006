/*
 * Fetches the proxy settings for a server URL and, if their type is unknown, classifies the proxy
 * by how it answers a short greeting. DoWork starts the first probe and then pumps the worker
 * thread's messages, so that timeouts, resolver results and socket events drive the rest.
 * TryNextProbe sets up each probe, and the event handlers either end in FinishDetection or move on
 * to the next one. The handlers share next_, socket_ and resolver_, and a null socket_ means that
 * no connection is open yet. FinishDetection quits the message loop, after which DoWork does the
 * cleanup.
 */
#include "vesk/base/autodetectproxy.h"

#include <sys/socket.h>

#include <cstring>
#include <sstream>

#include "platform/errors.h"
#include "vesk/base/asyncresolver.h"
#include "vesk/base/asyncsocket.h"
#include "vesk/base/logging.h"
#include "vesk/base/proxydetect.h"
#include "vesk/base/socketserver.h"
#include "vesk/base/thread.h"
#include "vesk/base/url.h"

namespace vesk_base {

namespace {

// OnProbeRead also accepts a SOCKS 5 reply to the HTTPS request, so the second entry is tried only
// when the first probe settles nothing.
const ProxyType kProbeOrder[] = {PROXY_TYPE_HTTPS, PROXY_TYPE_SOCKS5};
const size_t kProbeCount = sizeof(kProbeOrder) / sizeof(kProbeOrder[0]);

const int kProbeTimeoutMs = 2000;
// Used while the host is still a name: one timer then covers both the lookup and the connection.
const int kResolveAndProbeTimeoutMs = 4000;
const size_t kMaxReplyBytes = 256;
const size_t kMaxLoggedText = 127;

std::string Cut(const std::string& text) {
  return text.substr(0, kMaxLoggedText);
}

}  // namespace

const char AutoDetectProxy::kDefaultProbeHost[] = "www.example.com";

AutoDetectProxy::AutoDetectProxy(const std::string& user_agent)
    : agent_(user_agent),
      probe_host_(kDefaultProbeHost),
      resolver_(nullptr),
      socket_(nullptr),
      next_(0) {}

// The resolver is disconnected and not waited for, so a late result cannot call into the destroyed
// object.
AutoDetectProxy::~AutoDetectProxy() {
  StopResolver(false);
  delete socket_;
}

bool AutoDetectProxy::GetProxySettings(ProxyInfo* proxy) {
  return GetProxySettingsForUrl(agent_, server_url_, proxy, true);
}

void AutoDetectProxy::DoWork() {
  if (!server_url_.empty()) {
    LOG(LS_INFO) << "GetProxySettingsForUrl(" << server_url_ << ") - start";
    GetProxySettings(&proxy_);
    LOG(LS_INFO) << "GetProxySettingsForUrl - stop";
  }

  // Some settings give the proxy host with a scheme in front of it.
  Url url(proxy_.address.hostname());
  if (url.valid()) {
    LOG(LS_WARNING) << "AutoDetectProxy removing http prefix on proxy host";
    std::string host = url.host();
    // An IPv6 literal stands in brackets inside a URL, so [::1] is passed on as ::1. The size
    // check keeps a bare [] from turning into an empty host.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    proxy_.address.SetIP(host);
  }
  LOG(LS_INFO) << "AutoDetectProxy found proxy at " << proxy_.address;

  // Any other type, PROXY_TYPE_NONE included, is final, and no connection is made.
  if (proxy_.type != PROXY_TYPE_UNKNOWN) return;

  LOG(LS_INFO) << "AutoDetectProxy initiating proxy classification";
  Thread* thread = Thread::Current();
  TryNextProbe();
  // Runs until FinishDetection (or Destroy) tells the worker to quit.
  while (thread->ProcessMessages(-1)) {
  }
  // FinishDetection has already cleared the timer, but a quit that came from elsewhere has not,
  // and a queued timeout must not start another probe.
  thread->Clear(this, MSG_TIMEOUT);
  delete socket_;
  socket_ = nullptr;
  // A resolution still running would report to this loop, which no longer
  // runs; only a resolver that has been waited for is freed.
  StopResolver(true);
}

void AutoDetectProxy::OnMessage(Message* msg) {
  if (msg->id == MSG_TIMEOUT) {
    // A timeout is handled as a close of the current socket. While the name is still being
    // resolved socket_ is null, which equals the member OnProbeClosed compares it with, so the
    // next probe starts in that case too.
    OnProbeClosed(socket_, WSAETIMEDOUT);
    return;
  }
  // Built before the message is handled: the handling may delete us.
  std::ostringstream state;
  state << Cut(agent_) << " " << next_ << " " << proxy_.type << " "
        << Cut(proxy_.address.hostname()) << " "
        << Cut(proxy_.address.ipaddr().ToString()) << " "
        << proxy_.address.port() << " " << Cut(proxy_.autoconfig_url) << " "
        << proxy_.autodetect << " " << Cut(proxy_.bypass_list) << " "
        << Cut(proxy_.username);
  LOG(LS_SENSITIVE) << state.str();
  SignalThread::OnMessage(msg);
}

// next_ counts the probes started, so the running one sits at next_ - 1: 1 means HTTPS, 2 means
// SOCKS 5, and 0 means none has started.
ProxyType AutoDetectProxy::CurrentProbe() const {
  return next_ > 0 ? kProbeOrder[next_ - 1] : PROXY_TYPE_UNKNOWN;
}

void AutoDetectProxy::TryNextProbe() {
  if (next_ >= kProbeCount) {
    FinishDetection(PROXY_TYPE_UNKNOWN);
    return;
  }
  // Advanced before connecting, because the event handlers ask CurrentProbe which greeting to send
  // and which reply to expect.
  ++next_;

  LOG(LS_VERBOSE) << "AutoDetectProxy connecting to " << proxy_.address;

  Thread* thread = Thread::Current();
  if (socket_) {
    // The old probe's timer would otherwise cut the new probe short.
    thread->Clear(this, MSG_TIMEOUT);
    socket_->Close();
    // We may be inside one of its signals.
    thread->Dispose(socket_);
    socket_ = nullptr;
  }

  int timeout = kProbeTimeoutMs;
  if (proxy_.address.IsUnresolvedIP()) {
    timeout = kResolveAndProbeTimeoutMs;
    // A resolution still running from the previous probe goes on serving.
    if (!resolver_) {
      resolver_ = new AsyncResolver();
      resolver_->set_address(proxy_.address);
      resolver_->SignalWorkDone.connect(this,
                                        &AutoDetectProxy::OnProxyResolved);
      resolver_->Start();
    }
  } else {
    ConnectProbe();
  }
  // OnProxyResolved does not restart this timer on success, so a lookup that takes 1500 ms leaves
  // 2500 ms for the connection and the reply.
  thread->PostDelayed(timeout, this, MSG_TIMEOUT);
}

void AutoDetectProxy::StopResolver(bool wait) {
  if (resolver_) {
    // Disconnecting first means no result arrives once resolver_ is null. The null also makes
    // repeated calls harmless.
    resolver_->SignalWorkDone.disconnect(this);
    resolver_->Destroy(wait);
    resolver_ = nullptr;
  }
}

void AutoDetectProxy::ConnectProbe() {
  // The address is known by now: OnProxyResolved stores it in proxy_ before calling here, so the
  // resolver can go.
  StopResolver(false);
  SocketServer* server = Thread::Current()->socketserver();
  socket_ = server->CreateAsyncSocket(proxy_.address.family(), SOCK_STREAM);
  // Without a socket the probe ends through its timeout, which moves detection on.
  if (!socket_) {
    LOG(LS_VERBOSE) << "Unable to create socket for " << proxy_.address;
    return;
  }
  socket_->SignalConnectEvent.connect(this,
                                      &AutoDetectProxy::OnProbeConnected);
  socket_->SignalReadEvent.connect(this, &AutoDetectProxy::OnProbeRead);
  socket_->SignalCloseEvent.connect(this, &AutoDetectProxy::OnProbeClosed);
  socket_->Connect(proxy_.address);
}

void AutoDetectProxy::OnProxyResolved(SignalThread* thread) {
  if (thread != resolver_) return;
  if (Thread::Current()->IsQuitting()) {
    // Detection has ended while the name was being resolved: the late
    // result must not open a probe connection nobody reads.
    StopResolver(false);
    return;
  }
  if (resolver_->error() == 0 && !resolver_->addresses().empty()) {
    LOG(LS_VERBOSE) << "Resolved " << proxy_.address << " to "
                    << resolver_->address();
    proxy_.address = resolver_->address();
    ConnectProbe();
  } else {
    LOG(LS_INFO) << "Failed to resolve " << proxy_.address;
    StopResolver(false);
    proxy_.address.Clear();
    Thread* current = Thread::Current();
    // The running timer is replaced by an immediate one, so the next probe starts from the message
    // loop instead of after the rest of the 4000 ms.
    current->Clear(this, MSG_TIMEOUT);
    current->Post(this, MSG_TIMEOUT);
  }
}

void AutoDetectProxy::OnProbeConnected(AsyncSocket* socket) {
  // Events from a socket that belongs to an earlier probe are ignored.
  if (socket != socket_) return;
  std::string probe;
  ProxyType type = CurrentProbe();
  if (type == PROXY_TYPE_HTTPS) {
    probe = "CONNECT " + probe_host_ +
            ":443 HTTP/1.0\r\n"
            "User-Agent: " +
            agent_ +
            "\r\n"
            "Host: " +
            probe_host_ +
            "\r\n"
            "Content-Length: 0\r\n"
            "Proxy-Connection: Keep-Alive\r\n"
            "\r\n";
  } else if (type == PROXY_TYPE_SOCKS5) {
    // Version 5, one method offered: no authentication.
    probe.assign("\x05\x01\x00", 3);
  }
  socket_->Send(probe.data(), probe.size());
  LOG(LS_VERBOSE) << "AutoDetectProxy probing type " << type << " sending "
                  << probe.size() << " bytes";
}

void AutoDetectProxy::OnProbeRead(AsyncSocket* socket) {
  if (socket != socket_) return;
  char data[kMaxReplyBytes];
  int len = socket_->Recv(data, sizeof(data));
  // A read event with nothing to read yet (the socket's own end-of-stream
  // rule gives one) waits for the reply: taken as an answer that matches no
  // kind, it would move on and skip the probe that is still running.
  if (len < 0 && IsBlockingError(socket_->GetError())) return;
  if (len > 0) {
    LOG(LS_VERBOSE) << "AutoDetectProxy read " << len << " bytes";
  }
  // End of stream and errors count as zero bytes, which match no reply and lead to the next probe.
  size_t n = len > 0 ? static_cast<size_t>(len) : 0;
  // A SOCKS 5 method reply is two bytes starting with the version. The chosen method is not
  // examined, since the version alone tells the kind of proxy.
  bool socks_reply = n >= 2 && data[0] == '\x05';
  switch (CurrentProbe()) {
    case PROXY_TYPE_HTTPS:
      if (socks_reply) {
        FinishDetection(PROXY_TYPE_SOCKS5);
        return;
      }
      // The status code does not matter: a 407 identifies an HTTP proxy as well as a 200 does.
      if (n >= 5 && memcmp(data, "HTTP/", 5) == 0) {
        FinishDetection(PROXY_TYPE_HTTPS);
        return;
      }
      break;
    case PROXY_TYPE_SOCKS5:
      if (socks_reply) {
        FinishDetection(PROXY_TYPE_SOCKS5);
        return;
      }
      break;
    default:
      break;
  }
  TryNextProbe();
}

void AutoDetectProxy::OnProbeClosed(AsyncSocket* socket, int error) {
  if (socket != socket_) return;
  LOG(LS_VERBOSE) << "AutoDetectProxy closed with error: " << error;
  TryNextProbe();
}

void AutoDetectProxy::FinishDetection(ProxyType type) {
  Thread* thread = Thread::Current();
  thread->Clear(this, MSG_TIMEOUT);
  // Closed but not deleted, because this may run inside one of the socket's own signals. DoWork
  // deletes it after the loop.
  if (socket_) socket_->Close();
  proxy_.type = type;
  LoggingSeverity sev = type == PROXY_TYPE_UNKNOWN ? LS_ERROR : LS_INFO;
  LOG_V(sev) << "AutoDetectProxy detected " << proxy_.address
             << " as type " << type;
  thread->Quit();
}

}  // namespace vesk_base
