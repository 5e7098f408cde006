// One HTTP request and response at a time over a stream borrowed from a
// stream pool: name resolution when needed, requests through an HTTP proxy,
// redirects, proxy authentication, one retry after a lost connection, and an
// optional disk cache with the freshness and validation rules of HTTP/1.1.

#ifndef VESK_BASE_HTTPCLIENT_H_
#define VESK_BASE_HTTPCLIENT_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "vesk/base/httpbase.h"
#include "vesk/base/httpcommon.h"
#include "vesk/base/proxyinfo.h"
#include "vesk/base/signals.h"
#include "vesk/base/socketaddress.h"
#include "vesk/base/stream.h"

namespace vesk_base {

class AsyncResolver;
class DiskCache;
class SignalThread;
class StreamPool;

// Cache rules, on their own so they can be checked without a transfer.

// Whether |t|'s response may be kept in a cache.
bool HttpShouldCache(const HttpTransaction& t);

enum HttpCacheState { HCS_FRESH = 0, HCS_STALE = 1, HCS_NONE = 2 };
// Freshness of the cached response in |t| at |now| (seconds since 1970).
HttpCacheState HttpGetCacheState(const HttpTransaction& t, time_t now);

enum HttpValidatorStrength { HVS_NONE = 0, HVS_WEAK = 1, HVS_STRONG = 2 };
HttpValidatorStrength HttpRequestValidatorLevel(const HttpRequestData& request);
HttpValidatorStrength HttpResponseValidatorLevel(
    const HttpResponseData& response);

// Reads "name: value" lines ended by an empty line from |input| into
// |data|'s headers. HE_CACHE when the stream fails.
HttpError HttpReadCacheHeaders(StreamInterface* input, HttpData* data,
                               HttpHeaderCombine combine);
// Writes the end-to-end (and unknown) headers of |data| to |output|.
HttpError HttpWriteCacheHeaders(const HttpData* data, StreamInterface* output,
                                size_t* size);

class HttpClient : public IHttpNotify, public sig::has_slots<> {
 public:
  enum RedirectAction {
    REDIRECT_DEFAULT = 0,
    REDIRECT_ALWAYS = 1,
    REDIRECT_NEVER = 2,
  };
  enum UriForm { URI_DEFAULT = 0, URI_ABSOLUTE = 1, URI_RELATIVE = 2 };

  static constexpr uint32_t kMaxRedirects = 5;
  static constexpr uint32_t kDefaultRetries = 1;
  // Stream indexes of a cache entry.
  static constexpr size_t kCacheHeader = 0;
  static constexpr size_t kCacheBody = 1;

  // |pool| is not owned. With a null |transaction| the client makes and owns
  // one; otherwise it borrows it.
  HttpClient(const std::string& agent, StreamPool* pool,
             HttpTransaction* transaction = nullptr);
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void set_proxy(const ProxyInfo& proxy) { proxy_ = proxy; }
  const ProxyInfo& proxy() const { return proxy_; }

  void set_redirect_action(RedirectAction action) { redirect_action_ = action; }
  RedirectAction redirect_action() const { return redirect_action_; }

  void set_uri_form(UriForm form) { uri_form_ = form; }
  UriForm uri_form() const { return uri_form_; }

  void set_cache(DiskCache* cache) { cache_ = cache; }

  // Clears the server, the request and the response; ends a transfer in
  // progress with HE_OPERATION_CANCELLED.
  void reset();

  // Also sets the request's Host header.
  void set_server(const SocketAddress& address);
  const SocketAddress& server() const { return server_; }

  HttpTransaction* transaction() { return transaction_; }
  const HttpTransaction* transaction() const { return transaction_; }
  HttpRequestData& request() { return transaction_->request; }
  const HttpRequestData& request() const { return transaction_->request; }
  HttpResponseData& response() { return transaction_->response; }
  const HttpResponseData& response() const { return transaction_->response; }

  // Sends the request and receives the response.
  void start();

  // (client, has body, size): the response headers are in; size 0 when the
  // body is ignored.
  sig::signal3<HttpClient*, bool, size_t> SignalHeaderAvailable;
  // (client, error): the request ended, HE_NONE on success.
  sig::signal2<HttpClient*, HttpError> SignalHttpClientComplete;

 protected:
  enum CacheState {
    CS_READY = 0,
    CS_WRITING = 1,
    CS_READING = 2,
    CS_VALIDATING = 3,
  };

  void connect();
  void release();

  bool ShouldRedirect(std::string* location) const;
  bool BeginCacheFile();
  HttpError WriteCacheHeaders(const std::string& id);
  void CompleteCacheFile();
  bool CheckCache();
  HttpError ReadCacheHeaders(const std::string& id, bool override);
  HttpError ReadCacheBody(const std::string& id);
  bool PrepareValidate();
  HttpError CompleteValidate();
  HttpError OnHeaderAvailable(bool ignore_data, bool chunked,
                              size_t data_size);
  std::string GetCacheID(const HttpRequestData& request) const;
  // Seconds since 1970 for the cache rules.
  virtual time_t Now() const;

  void StartDNSLookup();
  void OnResolveResult(SignalThread* thread);

  // IHttpNotify
  HttpError onHttpHeaderComplete(bool chunked, uint32_t& data_size) override;
  void onHttpComplete(HttpMode mode, HttpError error) override;
  void onHttpClosed(HttpError error) override;

 private:
  void CompleteRequest(HttpError error);

  std::string agent_;
  StreamPool* pool_;
  HttpBase base_;
  SocketAddress server_;
  ProxyInfo proxy_;
  HttpTransaction* transaction_;
  bool free_transaction_;
  uint32_t retries_;
  uint32_t attempt_;
  uint32_t redirects_;
  RedirectAction redirect_action_;
  UriForm uri_form_;
  HttpAuthState* context_;
  DiskCache* cache_;
  CacheState cache_state_;
  AsyncResolver* resolver_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_HTTPCLIENT_H_
