// One HTTP request that the page's browser carries out for the helper (see
// OstinHttpClient). The caller fills in the verb, scheme, address, path,
// headers and body, connects to the two signals and hands the request to
// the client, which owns it.

#ifndef VESK_VERNOSTIN_OSTINHTTPREQUEST_H_
#define VESK_VERNOSTIN_OSTINHTTPREQUEST_H_

#include <cstdint>
#include <string>

#include "vesk/base/httpcommon.h"
#include "vesk/base/signals.h"
#include "vesk/base/socketaddress.h"

namespace ostin {

class OstinHttpRequest : public sig::has_slots<> {
 public:
  OstinHttpRequest(uint32_t id, const std::string& connection_name);
  ~OstinHttpRequest() override;

  OstinHttpRequest(const OstinHttpRequest&) = delete;
  OstinHttpRequest& operator=(const OstinHttpRequest&) = delete;

  uint32_t id() const { return id_; }
  // The browser connection that must carry the request out.
  const std::string& connection_name() const { return connection_name_; }

  // Sets host and port, and the "Host" header (replacing any earlier one):
  // the host name alone on port 80, else host ":" port.
  void SetAddress(const vesk_base::SocketAddress& address);

  // Version, headers, verb and path; only the headers and the path are
  // sent.
  vesk_base::HttpRequestData& request() { return request_; }
  const vesk_base::HttpRequestData& request() const { return request_; }

  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  const std::string& proto() const { return proto_; }
  void set_proto(const std::string& proto) { proto_ = proto; }
  const std::string& verb() const { return verb_; }
  void set_verb(const std::string& verb) { verb_ = verb; }
  const std::string& body() const { return body_; }
  void set_body(const std::string& body) { body_ = body; }

  // Every header line as "name: value" CR LF, in the order of the header
  // map, then one more CR LF.
  std::string HeadersText() const;

  // The browser's answer: (headers text, body).
  sig::signal2<const std::string&, const std::string&> SignalDone;
  // The request failed with the browser's error code (or one of the
  // client's own, see OstinHttpClient).
  sig::signal1<int> SignalFailed;

 private:
  const uint32_t id_;
  const std::string connection_name_;
  vesk_base::HttpRequestData request_;
  std::string host_;
  uint16_t port_ = 0;
  std::string proto_;
  std::string verb_;
  std::string body_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINHTTPREQUEST_H_
