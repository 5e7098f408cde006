// The HTTP vocabulary shared by every HTTP user: versions, verbs, header
// names, request and response records, leaders, challenge attributes, dates
// and the answers to authentication challenges.

#ifndef VESK_BASE_HTTPCOMMON_H_
#define VESK_BASE_HTTPCOMMON_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/securityprovider.h"
#include "vesk/base/cryptstring.h"
#include "vesk/base/socketaddress.h"
#include "vesk/base/stream.h"

namespace vesk_base {

enum HttpVersion {
  HTTP_VERSION_1_0 = 0,
  HTTP_VERSION_1_1 = 1,
  HTTP_VERSION_UNKNOWN = 2,
  HTTP_VERSION_LAST = HTTP_VERSION_UNKNOWN
};

enum HttpVerb {
  HTTP_GET = 0,
  HTTP_POST = 1,
  HTTP_PUT = 2,
  HTTP_DELETE = 3,
  HTTP_CONNECT = 4,
  HTTP_HEAD = 5,
  HTTP_VERB_LAST = HTTP_HEAD
};

// Index into the table of header names.
enum HttpHeader {
  HH_AGE = 0,
  HH_CACHE_CONTROL,
  HH_CONNECTION,
  HH_CONTENT_DISPOSITION,
  HH_CONTENT_LENGTH,
  HH_CONTENT_RANGE,
  HH_CONTENT_TYPE,
  HH_COOKIE,
  HH_DATE,
  HH_ETAG,
  HH_EXPIRES,
  HH_HOST,
  HH_IF_MODIFIED_SINCE,
  HH_IF_NONE_MATCH,
  HH_KEEP_ALIVE,
  HH_LAST_MODIFIED,
  HH_LOCATION,
  HH_PROXY_AUTHENTICATE,
  HH_PROXY_AUTHORIZATION,
  HH_PROXY_CONNECTION,
  HH_RANGE,
  HH_SET_COOKIE,
  HH_TE,
  HH_TRAILERS,
  HH_TRANSFER_ENCODING,
  HH_UPGRADE,
  HH_USER_AGENT,
  HH_WWW_AUTHENTICATE,
  HH_LAST = HH_WWW_AUTHENTICATE
};

// How HttpData::changeHeader treats an existing header of the same name.
enum HttpHeaderCombine {
  COMBINE_APPEND = 0,     // append ",value" to the first existing line
  COMBINE_NEW_LINE = 1,   // add another line
  COMBINE_AUTO = 2,       // append, or a new line for unmergeable headers
  COMBINE_REPLACE = 3,    // drop every line of the name, then add one
  COMBINE_IF_ABSENT = 4,  // add only when no line of the name exists
};

enum HttpError {
  HE_NONE = 0,
  HE_PROTOCOL = 1,              // malformed message
  HE_DISCONNECTED = 2,          // connection ended before the message did
  HE_OVERFLOW = 3,              // a line or announced size did not fit
  HE_CONNECT_FAILED = 4,        // connecting or name resolution failed
  HE_SOCKET_ERROR = 5,          // the connection failed with a socket error
  HE_SHUTDOWN = 6,              // the client is being destroyed
  HE_OPERATION_CANCELLED = 7,   // the request was reset or cancelled
  HE_AUTH = 8,                  // proxy authentication denied access
  HE_CERTIFICATE_EXPIRED = 9,   // the server certificate has expired
  HE_STREAM = 10,               // the document stream failed
  HE_CACHE = 11,                // the response cache failed
};

enum HttpAuthResult {
  HAR_RESPONSE = 0,     // an answer was made
  HAR_IGNORE = 1,       // scheme not handled, or the attempt could not start
  HAR_CREDENTIALS = 2,  // a user name and password are needed
  HAR_ERROR = 3,        // the exchange failed
};

// "1.0", "1.1", "Unknown".
const char* ToString(HttpVersion version);
// "GET", "POST", ...
const char* ToString(HttpVerb verb);
// The header's name as it is sent.
const char* ToString(HttpHeader header);
// Table lookups without regard to case; false when |str| is not there.
bool FromString(HttpVerb& verb, const std::string& str);
bool FromString(HttpHeader& header, const std::string& str);

// False for the headers whose lines may not be merged with commas
// (Proxy-Authenticate, Set-Cookie, WWW-Authenticate).
bool HttpHeaderIsCombinable(HttpHeader header);
// False for the hop-by-hop headers.
bool HttpHeaderIsEndToEnd(HttpHeader header);
// False for 1xx, 204 and 304.
bool HttpCodeHasBody(uint32_t code);
// True for 200, 203, 206, 300, 301 and 410.
bool HttpCodeIsCacheable(uint32_t code);

// The host of |address| alone when its port is the default one (443 when
// |secure|, else 80), otherwise "host:port".
std::string HttpAddress(const SocketAddress& address, bool secure);

// Header names compare without regard to ASCII case.
struct HttpHeaderLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class HttpData {
 public:
  // Lines of one name keep the order they were added in.
  typedef std::multimap<std::string, std::string, HttpHeaderLess> HeaderMap;
  typedef HeaderMap::const_iterator const_iterator;

  HttpData();
  virtual ~HttpData();
  HttpData(const HttpData&) = delete;
  HttpData& operator=(const HttpData&) = delete;

  // Removes every header; drops the document too when asked.
  virtual void clear(bool release_document);

  void changeHeader(const std::string& name, const std::string& value,
                    HttpHeaderCombine combine);
  // COMBINE_REPLACE when |overwrite|, else COMBINE_IF_ABSENT.
  void setHeader(HttpHeader header, const std::string& value,
                 bool overwrite = true);
  void setHeader(const std::string& name, const std::string& value,
                 bool overwrite = true);
  // The first line of the name; |value| may be null.
  bool getHeader(const std::string& name, std::string* value) const;
  bool getHeader(HttpHeader header, std::string* value) const;
  // Removes every line of the name.
  void removeHeader(const std::string& name);
  void removeHeader(HttpHeader header);

  // Every line, names in case-insensitive order.
  const HeaderMap& headers() const { return headers_; }

  // Takes |document| (may be null: no body). Sets Content-Length to the
  // stream's remaining size when it can tell it, else Transfer-Encoding
  // "chunked"; the other of the two is removed.
  void setBody(StreamInterface* document);
  // Sets Content-Type, then setBody.
  void setContent(const std::string& content_type, StreamInterface* document);

  HttpVersion version;
  std::unique_ptr<StreamInterface> document;

 private:
  HeaderMap headers_;
};

class HttpRequestData : public HttpData {
 public:
  HttpRequestData();

  // Verb GET, empty path, then HttpData::clear.
  void clear(bool release_document) override;

  // "VERB path HTTP/x.y" into |buffer| (NUL-terminated, cut to fit); returns
  // the length written.
  size_t writeLeader(char* buffer, size_t size) const;
  // HE_PROTOCOL for a line that is not "verb target HTTP/1.0|1.1".
  HttpError parseLeader(const char* line, size_t len);

  // The request target as an absolute URL; false for CONNECT, without a
  // host, or when the result is not a valid URL.
  bool absoluteUri(std::string* uri) const;
  // Host ("host:port" for an absolute URL target, else the Host header) and
  // path; false for CONNECT or when no host is known.
  bool splitTarget(std::string* host, std::string* path) const;

  HttpVerb verb;
  std::string path;
};

class HttpResponseData : public HttpData {
 public:
  HttpResponseData();

  // Status 500, empty message, then HttpData::clear.
  void clear(bool release_document) override;

  // "HTTP/x.y code[ message]" into |buffer| (NUL-terminated, cut to fit);
  // returns the length written.
  size_t writeLeader(char* buffer, size_t size) const;
  // HE_PROTOCOL for a line that is not a status line of HTTP/1.0 or 1.1
  // (a line without version, "HTTP code ...", gives the unknown version).
  HttpError parseLeader(const char* line, size_t len);

  uint32_t scode;
  std::string message;
};

// One request and its response.
struct HttpTransaction {
  HttpRequestData request;
  HttpResponseData response;
};

// HTTP/1.1 keeps the connection unless told otherwise; a Proxy-Connection
// header decides before a Connection header.
bool HttpShouldKeepAlive(const HttpData& data);

// (name, value) pairs of a challenge header, in order.
typedef std::vector<std::pair<std::string, std::string>> HttpAttributeList;

// Appends the attributes of |data| (|len| bytes) to |attributes|.
void ParseHttpAttributes(const char* data, size_t len,
                         HttpAttributeList& attributes);
// The first pair named exactly |name|; |value| may be null.
bool FindHttpAttribute(const HttpAttributeList& attributes,
                       const std::string& name, std::string* value);
// False when |index| is past the end; |name| and |value| may be null.
bool GetHttpAttributeAt(const HttpAttributeList& attributes, size_t index,
                        std::string* name, std::string* value);

// "Wdy, DD Mon YYYY HH:MM:SS ZONE" with a named or +hhmm/-hhmm zone, into
// seconds since 1970 (UTC). False for any other text.
bool ParseHttpDate(const std::string& date, time_t* seconds);

// |str| between double quotes, with '"' and '\' escaped by a backslash.
std::string QuoteHttpString(const std::string& str);

// What an authentication exchange keeps between its rounds.
class HttpAuthState {
 public:
  explicit HttpAuthState(const std::string& auth_method)
      : auth_method(auth_method) {}
  virtual ~HttpAuthState() = default;
  std::string auth_method;
};

// The state of a Negotiate or NTLM exchange: the security provider's
// credentials and context, the rounds so far, and whether the credentials
// were the caller's (else the logged-on user's).
class SspiAuthState : public HttpAuthState {
 public:
  SspiAuthState(const std::string& auth_method,
                std::unique_ptr<platform::SecurityCredentials> credentials,
                std::unique_ptr<platform::SecurityContext> context,
                int steps, bool specified_credentials)
      : HttpAuthState(auth_method),
        credentials(std::move(credentials)),
        context(std::move(context)),
        steps(steps),
        specified_credentials(specified_credentials) {}
  // The context goes before the credentials it uses.
  ~SspiAuthState() override { context.reset(); }

  std::unique_ptr<platform::SecurityCredentials> credentials;
  std::unique_ptr<platform::SecurityContext> context;
  int steps;
  bool specified_credentials;
};

// The request-digest of a Digest answer (RFC 2617, MD5): the MD5 hex of
// HA1 ":" nonce ":" nc ":" cnonce ":" qop ":" HA2, or HA1 ":" nonce ":" HA2
// when |qop| is empty.
std::string HttpDigestResponse(const std::string& username,
                               const std::string& realm,
                               const std::string& password,
                               const std::string& method,
                               const std::string& uri,
                               const std::string& nonce,
                               const std::string& nc,
                               const std::string& cnonce,
                               const std::string& qop);

// Answers the challenge |challenge| (|len| bytes, e.g. the value of a
// Proxy-Authenticate header) with credentials for |method| on |uri|. The
// caller keeps |state| (null at the start) between the rounds of one
// exchange and deletes it when the exchange ends. Basic and Digest are
// answered here, Negotiate and NTLM through the system's security provider
// (platform/securityprovider.h): with the caller's credentials when a user
// name is given, else, or after those were refused, with the logged-on
// user's.
HttpAuthResult HttpAuthenticate(const char* challenge, size_t len,
                                const SocketAddress& server,
                                const std::string& method,
                                const std::string& uri,
                                const std::string& username,
                                const CryptString& password,
                                HttpAuthState*& state, std::string& response,
                                std::string& auth_method);

}  // namespace vesk_base

#endif  // VESK_BASE_HTTPCOMMON_H_
