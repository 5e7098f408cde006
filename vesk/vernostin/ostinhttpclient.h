// HTTP requests that the page's browser plugin carries out for the helper:
// some networks let only the browser reach the relay servers. A request goes
// to the page as ["httprequest", id, {verb, proto, host, port, path},
// headers text, body] on the connection it names, and the plugin answers
// with ["httpresponse", id, {"error": code, ...}, headers text, body].
//
// An answer counts only when it comes for a pending id on the request's own
// connection; when that connection closes, its pending requests fail. One
// client serves the whole helper, on the listener's thread; signals are
// emitted synchronously there.

#ifndef VESK_VERNOSTIN_OSTINHTTPCLIENT_H_
#define VESK_VERNOSTIN_OSTINHTTPCLIENT_H_

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "vesk/base/signals.h"

namespace ostin {

class BrowserListener;
class OstinHttpRequest;

class OstinHttpClient : public sig::has_slots<> {
 public:
  // Failure codes of the client's own; the plugin's are positive.
  static constexpr int kErrorConnectionClosed = -1;
  static constexpr int kErrorBadResponse = -2;

  OstinHttpClient();
  // Deletes the pending requests without emitting their signals.
  ~OstinHttpClient() override;

  OstinHttpClient(const OstinHttpClient&) = delete;
  OstinHttpClient& operator=(const OstinHttpClient&) = delete;

  // Binds "httpresponse" and follows the listener's closed connections.
  void Register(BrowserListener* listener);

  // A new request for |connection_name| with the next id, owned by the
  // client and pending until it is answered or fails.
  OstinHttpRequest* CreateRequest(const std::string& connection_name);

  // Sends the "httprequest" message to the request's connection. False when
  // the client is not registered, the request is not pending or its
  // connection is gone; the request is then deleted (no signal).
  virtual bool Send(OstinHttpRequest* request);

  // ["httpresponse", id, {"error": code}, headers text, body].
  void OnHttpResponse(const std::string& connection, const Json::Value& message);

  size_t pending_count() const { return pending_.size(); }

 private:
  void OnConnectionClosed(const std::string& connection);
  // Takes the request out of the pending map and fails it with |code|.
  void Fail(uint32_t id, int code);

  std::map<uint32_t, std::unique_ptr<OstinHttpRequest>> pending_;
  uint32_t last_id_ = 0;
  BrowserListener* listener_ = nullptr;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINHTTPCLIENT_H_
