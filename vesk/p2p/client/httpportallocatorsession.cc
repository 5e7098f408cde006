/*
 * Obtains relay credentials and addresses for a port allocation session. Gathering starts with a
 * STUN-only configuration, then one HTTP request at a time goes to the relay hosts in turn; a
 * failed or oversized answer leads to the next attempt until the cap is reached. A successful
 * answer is parsed into key and value pairs and handed to ConfigReady as a second configuration.
 * The base class counts attempts and interprets answers, while the derived class owns the
 * transport and tracks requests in flight so that its destructor can detach them.
 */
#include "vesk/p2p/client/httpportallocatorsession.h"

#include <cstdlib>

#include "vesk/base/logging.h"
#include "vesk/base/memorystream.h"
#include "vesk/base/stringencode.h"

namespace p2p {

const char kRelayAuthHeader[] = "X-Vesk-Orvane-Relay-Auth";
const char kStreamTypeHeader[] = "X-Stream-Type";
const char kStreamTypeValue[] = "video_rtp";

namespace {

// Empty text counts as blank too, since the search then finds nothing.
bool IsBlankText(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// A decimal port; text that is not a number reads as 0, and so does a number
// past 65535, which the 16-bit port would otherwise take cut, as another
// port.
int SessionPortValue(const std::string& text) {
  // The limit of five characters keeps atoi within int range, 99999 at most. Signs and spaces are
  // refused as well, so "+80" reads as 0, and "70000" passes here but fails the range check below.
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  int value = std::atoi(text.c_str());
  return value <= 65535 ? value : 0;
}

std::string SessionValue(const std::map<std::string, std::string>& map,
                         const char* key) {
  // An absent key gives an empty string. The parser drops blank values, so for its maps an empty
  // result always means that the key was absent.
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

}  // namespace

std::map<std::string, std::string> ParseSessionResponse(
    const std::string& response) {
  std::map<std::string, std::string> map;
  size_t pos = 0;
  while (pos < response.size()) {
    // Skips a whole run of line ends, so CR LF counts as one break and blank lines vanish. For
    // "a=1\r\nb=2" the first line is characters 0 to 2, pos moves to 3, and this search then takes
    // it to 5.
    pos = response.find_first_not_of("\r\n", pos);
    if (pos == std::string::npos) break;
    size_t end = response.find_first_of("\r\n", pos);
    // The last line needs no line end.
    if (end == std::string::npos) end = response.size();
    const std::string line = response.substr(pos, end - pos);
    pos = end;
    // Only the first equals sign splits, so a value may contain more of them.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (IsBlankText(key) || IsBlankText(value)) continue;
    map[key] = value;
  }
  return map;
}

// --- HttpPortAllocatorSessionBase ------------------------------------------

HttpPortAllocatorSessionBase::HttpPortAllocatorSessionBase(
    HttpPortAllocatorBase* allocator, const std::string& content_name,
    int component, const std::string& ice_ufrag, const std::string& ice_pwd,
    const std::vector<vesk_base::SocketAddress>& stun_hosts,
    const std::vector<std::string>& relay_hosts,
    const std::string& relay_token, const std::string& user_agent)
    : BasicPortAllocatorSession(allocator, content_name, component, ice_ufrag,
                                ice_pwd),
      http_allocator_(allocator),
      relay_hosts_(relay_hosts),
      stun_hosts_(stun_hosts),
      relay_token_(relay_token),
      agent_(user_agent) {}

HttpPortAllocatorSessionBase::~HttpPortAllocatorSessionBase() = default;

vesk_base::SocketAddress HttpPortAllocatorSessionBase::StunAddress() const {
  // Only the first host is ever used for a configuration; further entries in the list have no
  // effect here.
  if (stun_hosts_.empty()) return vesk_base::SocketAddress();
  // A host without name or address (the default STUN host is empty, as no
  // server is fixed) is none: taken with its port, it would not read as nil,
  // and every network would get a STUN port that can reach no server.
  const vesk_base::SocketAddress& first = stun_hosts_[0];
  if (first.hostname().empty() && vesk_base::IPIsUnspec(first.ipaddr()))
    return vesk_base::SocketAddress();
  return first;
}

void HttpPortAllocatorSessionBase::GetPortConfigurations() {
  // Delivered before the relay is asked, so gathering need not wait for the HTTP exchange or
  // depend on its success.
  ConfigReady(new PortConfiguration(StunAddress(), "", ""));
  TryCreateRelaySession();
}

void HttpPortAllocatorSessionBase::TryCreateRelaySession() {
  if (flags() & PORTALLOCATOR_DISABLE_RELAY) {
    LOG(LS_VERBOSE) << "HttpPortAllocator: Relay ports disabled, skipping.";
    return;
  }
  // The count covers the whole session and is never reset, so retries after failures and direct
  // calls draw on the same five requests.
  if (attempts_ == kNumRetries) {
    LOG(LS_ERROR) << "HttpPortAllocator: maximum number of requests reached; "
                  << "giving up on relay.";
    return;
  }
  // An empty name is no host: the default relay host is empty, as no server
  // is fixed, and asked as a host it would take the session's five requests
  // with answers that cannot come.
  std::vector<std::string> hosts;
  for (const std::string& host : relay_hosts_)
    if (!host.empty()) hosts.push_back(host);
  if (hosts.empty()) {
    LOG(LS_ERROR) << "HttpPortAllocator: no relay hosts configured.";
    return;
  }
  // Uses the count before it is raised, so the first attempt takes the first host. With two hosts
  // the five attempts go to 0, 1, 0, 1, 0; with one host they all go to it.
  const std::string host = hosts[attempts_ % hosts.size()];
  // Raised before sending, so that an implementation of SendSessionRequest that fails at once and
  // calls back in here still runs into the cap.
  ++attempts_;
  LOG(LS_INFO) << "HTTPPortAllocator: sending to relay host " << host;
  // A missing token is only logged; the request is still sent.
  if (relay_token_.empty()) LOG(LS_WARNING) << "No relay auth token found.";
  SendSessionRequest(host, kRelayHostPort);
}

std::string HttpPortAllocatorSessionBase::GetSessionRequestPath() const {
  std::string path = "/create_session";
  if (flags() & PORTALLOCATOR_ENABLE_SHARED_UFRAG) {
    // Encoding keeps characters such as "&" or "=" in the credentials from being read as part of
    // the query's structure.
    path += "?username=" +
            vesk_base::s_transform(username(), vesk_base::url_encode) +
            "&password=" +
            vesk_base::s_transform(password(), vesk_base::url_encode);
  }
  return path;
}

void HttpPortAllocatorSessionBase::ReceiveSessionResponse(
    const std::string& response) {
  const std::map<std::string, std::string> map = ParseSessionResponse(response);
  const std::string relay_username = SessionValue(map, "username");
  const std::string relay_password = SessionValue(map, "password");
  // A mismatch is logged but does not reject the answer: the relay's own values go into the
  // configuration. A session without credentials has nothing to compare and skips the check.
  if (!username().empty() && username() != relay_username)
    LOG(LS_WARNING) << "Received unexpected username value from relay server.";
  if (!password().empty() && password() != relay_password)
    LOG(LS_WARNING) << "Received unexpected password value from relay server.";

  auto* config =
      new PortConfiguration(StunAddress(), relay_username, relay_password);
  const std::string relay_ip = SessionValue(map, "relay.ip");
  PortConfiguration::PortList ports;
  // This table fixes the order of the ports in the configuration, whatever order the answer lists
  // them in.
  const std::pair<const char*, ProtocolType> keys[] = {
      {"relay.udp_port", PROTO_UDP},
      {"relay.tcp_port", PROTO_TCP},
      {"relay.ssltcp_port", PROTO_SSLTCP},
  };
  for (const auto& key : keys) {
    const std::string port = SessionValue(map, key.first);
    // A missing key adds no port, whereas an unreadable value adds an entry with port 0.
    if (port.empty()) continue;
    ports.push_back(ProtocolAddress(
        vesk_base::SocketAddress(relay_ip, SessionPortValue(port)), key.second));
  }
  // Added even when no ports were found, so an answer without useful pairs still gives a
  // configuration with one empty relay.
  config->AddRelay(ports, 0);
  ConfigReady(config);
}

// --- HttpPortAllocatorSession ----------------------------------------------

HttpPortAllocatorSession::~HttpPortAllocatorSession() {
  // The list is emptied first, so requests_ holds no pointers to requests that are being
  // destroyed.
  std::list<vesk_base::AsyncHttpRequest*> requests = std::move(requests_);
  requests_.clear();
  for (vesk_base::AsyncHttpRequest* request : requests) {
    // Disconnecting comes before Destroy, so that a request finishing in the meantime cannot call
    // OnRequestDone on a session that is going away.
    request->SignalWorkDone.disconnect(this);
    request->Destroy(true);
  }
}

vesk_base::AsyncHttpRequest* HttpPortAllocatorSession::MakeSessionRequest(
    const std::string& host, int port, bool with_token) const {
  auto* request = new vesk_base::AsyncHttpRequest(user_agent());
  // TLS follows from the port alone: 443 is secure, any other port is plain HTTP.
  request->set_secure(port == kRelayHostPort);
  request->set_proxy(http_allocator()->proxy());
  // The body is collected in memory, where OnRequestDone can learn its size before copying it.
  request->response().document.reset(new vesk_base::MemoryStream);
  request->request().verb = vesk_base::HTTP_GET;
  request->request().path = GetSessionRequestPath();
  if (with_token) request->request().setHeader(kRelayAuthHeader, relay_token());
  request->request().setHeader(kStreamTypeHeader, kStreamTypeValue);
  request->set_host(host);
  request->set_port(port);
  return request;
}

void HttpPortAllocatorSession::StartRequest(
    vesk_base::AsyncHttpRequest* request) {
  // Connected before Start, so that the completion signal cannot fire without a listener.
  request->SignalWorkDone.connect(this,
                                  &HttpPortAllocatorSession::OnRequestDone);
  request->Start();
  request->Release();
  // Stays listed until OnRequestDone removes it; whatever is left is what the destructor has to
  // destroy.
  requests_.push_back(request);
}

void HttpPortAllocatorSession::SendSessionRequest(const std::string& host,
                                                  int port) {
  StartRequest(MakeSessionRequest(host, port, true));
}

void HttpPortAllocatorSession::OnRequestDone(vesk_base::SignalThread* data) {
  auto* request = static_cast<vesk_base::AsyncHttpRequest*>(data);
  // Done before any return below, so a finished request is not destroyed again by the destructor,
  // and a retry started from here does not see it counted as in flight.
  requests_.remove(request);
  const uint32_t status = request->response().scode;
  // Anything but 200 counts as a failure, including other success codes and redirects, and moves
  // on to the next host.
  if (status != 200) {
    LOG(LS_WARNING) << "HTTPPortAllocator: request "
                    << " received error " << status;
    TryCreateRelaySession();
    return;
  }
  LOG(LS_INFO) << "HTTPPortAllocator: request succeeded";
  vesk_base::StreamInterface* doc = request->response().document.get();
  std::string body;
  size_t size = 0;
  // Without a document or a known size the body stays empty and is still processed as an answer,
  // which gives a relay without ports and not a retry.
  if (doc && doc->GetSize(&size)) {
    // The answer is a few short lines. A longer one is refused, since every
    // line of it becomes an entry of the key table, many times the size of
    // its text: a relay host could otherwise run the process out of memory.
    if (size > kMaxResponseBytes) {
      LOG(LS_WARNING) << "HTTPPortAllocator: response of " << size
                      << " bytes refused";
      TryCreateRelaySession();
      return;
    }
    body.resize(size);
    // The stream was last used for writing the response, so it is rewound to read from the
    // beginning.
    doc->SetPosition(0);
    if (size) doc->ReadAll(&body[0], size, nullptr, nullptr);
  }
  ReceiveSessionResponse(body);
}

}  // namespace p2p
