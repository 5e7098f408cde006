/*
 * Carries one HTTP transaction from start() to a completion signal, out of a disk cache where
 * possible and otherwise over a pooled stream. start() fills in the request headers and asks
 * CheckCache; on a miss connect() resolves the name if needed and hands a stream to base_, which
 * reports back through onHttpHeaderComplete and onHttpComplete. The latter drives the sequence of
 * connect, send and receive, then finishes, goes back to connect() for a retry, or back to start()
 * for a redirect or proxy challenge. The free functions hold the cache rules and the stored header
 * format and need no client.
 */
#include "vesk/base/httpclient.h"

#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <vector>

#include "vesk/base/asyncresolver.h"
#include "vesk/base/diskcache.h"
#include "vesk/base/logging.h"
#include "vesk/base/nullstream.h"
#include "vesk/base/socketpool.h"
#include "vesk/base/streamtap.h"
#include "vesk/base/url.h"

namespace vesk_base {

namespace {

// Buffer for copying a cached body into the response document.
constexpr size_t kCacheCopyBufferSize = 65536;

// Whole-text decimal number with an optional sign.
bool ParseDecimal(const std::string& text, long long* value) {
  // Failing paths leave *value alone, so HttpGetCacheState can pass a preset number and keep it
  // when the text is bad.
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would make
  // a good number look bad.
  errno = 0;
  char* end = nullptr;
  const long long v = strtoll(text.c_str(), &end, 10);
  // The end pointer must have reached the terminator: for "6x0" strtoll stops at the x, and the
  // text is refused instead of being read as 6.
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  *value = v;
  return true;
}

// A missing header and an unreadable date both give false, so callers move on to their next rule
// in either case.
bool GetHeaderDate(const HttpData& data, HttpHeader header, time_t* when) {
  std::string value;
  return data.getHeader(header, &value) && ParseHttpDate(value, when);
}

bool GetCacheControl(const HttpData& data, HttpAttributeList* directives) {
  std::string value;
  if (!data.getHeader(HH_CACHE_CONTROL, &value)) return false;
  ParseHttpAttributes(value.data(), value.size(), *directives);
  return true;
}

// Also takes off the carriage return that ReadLine leaves on a stored line. Text made only of
// spaces gives an empty string.
std::string TrimSpace(const std::string& s) {
  size_t begin = 0;
  size_t end = s.size();
  // isspace is undefined for negative values other than EOF, which a plain char can hold, hence
  // the cast.
  while (begin < end && isspace(static_cast<unsigned char>(s[begin])))
    ++begin;
  while (end > begin && isspace(static_cast<unsigned char>(s[end - 1])))
    --end;
  return s.substr(begin, end - begin);
}

// Does more than ask: it moves the document back to its start, so true means the body can be sent
// again from byte 0. No document counts as success, as there is nothing to replay.
bool Rewindable(const std::unique_ptr<StreamInterface>& document) {
  return !document || document->SetPosition(0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Cache rules

bool HttpShouldCache(const HttpTransaction& t) {
  const bool verb_allows =
      t.request.verb == HTTP_GET || t.request.verb == HTTP_HEAD;
  const bool partial = t.response.getHeader(HH_CONTENT_RANGE, nullptr);
  const bool has_expires = t.response.getHeader(HH_EXPIRES, nullptr);
  // A query may give a different answer each time unless the server said
  // how long this one holds.
  const bool uri_allows =
      t.request.path.find('?') == std::string::npos || has_expires;
  // Expires satisfies two of these conditions at once, so a 404 or a path with a query is kept
  // when it has one and refused when it has not.
  bool may_cache = verb_allows && !partial &&
                   (has_expires || HttpCodeIsCacheable(t.response.scode)) &&
                   uri_allows;

  HttpAttributeList directives;
  if (GetCacheControl(t.response, &directives)) {
    // no-store is tested first so that it wins when both directives are present. public overrides
    // the checks above: even a POST answered with 500 may then be kept.
    if (FindHttpAttribute(directives, "no-store", nullptr)) {
      may_cache = false;
    } else if (FindHttpAttribute(directives, "public", nullptr)) {
      may_cache = true;
    }
  }
  return may_cache;
}

// Compares the age of the entry with the lifetime the server gave or implied. Without a usable
// Date no age can be worked out; CheckCache then sends a plain request, not a conditional one.
HttpCacheState HttpGetCacheState(const HttpTransaction& t, time_t now) {
  time_t date;
  if (!GetHeaderDate(t.response, HH_DATE, &date)) return HCS_NONE;

  long long current_age = 0;
  std::string value;
  long long age = 0;
  if (t.response.getHeader(HH_AGE, &value) && ParseDecimal(value, &age)) {
    current_age = age < 0 ? 0 : age;
  }
  // With Age 60 and |now| 100 seconds after Date the age is 160, so max-age=150 has run out. A
  // negative Age was raised to 0 above and leaves 100, which is still fresh.
  current_age += static_cast<long long>(now) - static_cast<long long>(date);

  long long lifetime = 0;
  HttpAttributeList directives;
  std::string max_age;
  time_t expires;
  time_t last_modified;
  // The first usable source wins: max-age, then Expires, then a tenth of the time since the last
  // change. A max-age that does not parse lets the chain go on to Expires.
  if (GetCacheControl(t.response, &directives) &&
      FindHttpAttribute(directives, "max-age", &max_age) &&
      ParseDecimal(max_age, &lifetime)) {
    // lifetime set from max-age
  } else if (GetHeaderDate(t.response, HH_EXPIRES, &expires)) {
    lifetime = static_cast<long long>(expires) - static_cast<long long>(date);
  } else if (GetHeaderDate(t.response, HH_LAST_MODIFIED, &last_modified)) {
    lifetime = (static_cast<long long>(now) -
                static_cast<long long>(last_modified)) / 10;
  } else {
    return HCS_STALE;
  }
  // The comparison is strict: an age of 100 against max-age=100 is already stale.
  return lifetime > current_age ? HCS_FRESH : HCS_STALE;
}

HttpValidatorStrength HttpRequestValidatorLevel(
    const HttpRequestData& request) {
  if (request.verb != HTTP_GET || request.getHeader(HH_RANGE, nullptr))
    return HVS_STRONG;
  return HVS_WEAK;
}

HttpValidatorStrength HttpResponseValidatorLevel(
    const HttpResponseData& response) {
  std::string value;
  if (response.getHeader(HH_ETAG, &value)) {
    // The W/ prefix marks a weak tag, with either case of the letter accepted. An ETag settles the
    // level alone; Last-Modified is then not looked at.
    const bool weak = value.size() >= 2 &&
                      (value[0] == 'W' || value[0] == 'w') && value[1] == '/';
    return weak ? HVS_WEAK : HVS_STRONG;
  }
  // Strong needs a readable Date more than 60 seconds later: a gap of 61 is strong, while 60, or
  // no Date at all, is weak.
  if (response.getHeader(HH_LAST_MODIFIED, nullptr)) {
    time_t last_modified;
    time_t date;
    // A document changed within the last minute before the answer may have
    // changed again within the clock's resolution.
    if (GetHeaderDate(response, HH_LAST_MODIFIED, &last_modified) &&
        GetHeaderDate(response, HH_DATE, &date) &&
        last_modified + 60 < date) {
      return HVS_STRONG;
    }
    return HVS_WEAK;
  }
  return HVS_NONE;
}

HttpError HttpReadCacheHeaders(StreamInterface* input, HttpData* data,
                               HttpHeaderCombine combine) {
  while (true) {
    std::string line;
    const StreamResult result = input->ReadLine(&line);
    // A stream that ends without the empty line is no error; the headers read so far stand.
    if (result == SR_EOS) break;
    if (result != SR_SUCCESS) return HE_CACHE;
    // The empty line ("\r" once the line feed is gone) ends the headers.
    if (line.size() <= 1) break;
    const size_t colon = line.find(':');
    // One damaged line is skipped so that it does not cost the whole entry.
    if (colon == std::string::npos) {
      LOG_F(LS_WARNING) << "Malformed cache header";
      continue;
    }
    data->changeHeader(TrimSpace(line.substr(0, colon)),
                       TrimSpace(line.substr(colon + 1)), combine);
  }
  return HE_NONE;
}

HttpError HttpWriteCacheHeaders(const HttpData* data, StreamInterface* output,
                                size_t* size) {
  size_t length = 0;
  for (const auto& header : data->headers()) {
    HttpHeader known;
    // Hop-by-hop headers such as Connection describe the link the response came over and would be
    // wrong when the entry is served later. A name that FromString does not know is written, so
    // custom headers survive.
    if (FromString(known, header.first) && !HttpHeaderIsEndToEnd(known))
      continue;
    const std::string line = header.first + ": " + header.second + "\r\n";
    if (output->WriteAll(line.data(), line.size(), nullptr, nullptr) !=
        SR_SUCCESS)
      return HE_CACHE;
    length += line.size();
  }
  // This empty line is what stops HttpReadCacheHeaders, and it counts in the size: a lone ETag:
  // "v" gives 11 bytes plus 2, so 13. *size is set only after all writes succeeded.
  if (output->WriteAll("\r\n", 2, nullptr, nullptr) != SR_SUCCESS)
    return HE_CACHE;
  length += 2;
  if (size) *size = length;
  return HE_NONE;
}

// ---------------------------------------------------------------------------
// HttpClient

HttpClient::HttpClient(const std::string& agent, StreamPool* pool,
                       HttpTransaction* transaction)
    : agent_(agent),
      pool_(pool),
      transaction_(transaction),
      free_transaction_(false),
      retries_(kDefaultRetries),
      attempt_(0),
      redirects_(0),
      redirect_action_(REDIRECT_DEFAULT),
      uri_form_(URI_DEFAULT),
      context_(nullptr),
      cache_(nullptr),
      cache_state_(CS_READY),
      resolver_(nullptr) {
  base_.notify(this);
  if (transaction_ == nullptr) {
    transaction_ = new HttpTransaction;
    free_transaction_ = true;
  }
}

// Callbacks are cut off before the abort, so HE_SHUTDOWN does not reach onHttpComplete and no
// completion signal leaves a client that is being destroyed.
HttpClient::~HttpClient() {
  base_.notify(nullptr);
  base_.abort(HE_SHUTDOWN);
  if (resolver_) {
    resolver_->SignalWorkDone.disconnect(this);
    resolver_->Destroy(false);
    resolver_ = nullptr;
  }
  release();
  if (free_transaction_) delete transaction_;
  delete context_;
}

void HttpClient::reset() {
  server_.Clear();
  request().clear(true);
  response().clear(true);
  delete context_;
  context_ = nullptr;
  redirects_ = 0;
  // A lookup finishing later must not reconnect a request that was dropped.
  if (resolver_) {
    resolver_->SignalWorkDone.disconnect(this);
    resolver_->Destroy(false);
    resolver_ = nullptr;
  }
  // A running transfer ends through onHttpComplete with the completion signal. The cleared
  // response has status 500 again, but a cancel is not among the errors retried there, so nothing
  // reconnects.
  base_.abort(HE_OPERATION_CANCELLED);
}

void HttpClient::set_server(const SocketAddress& address) {
  server_ = address;
  request().setHeader(HH_HOST, HttpAddress(server_, false), true);
}

// Called by users and again by onHttpComplete after a redirect or proxy challenge. redirects_ is
// therefore left alone here; clearing it would defeat kMaxRedirects. A call during a transfer
// returns at once.
void HttpClient::start() {
  if (base_.mode() != HM_NONE) return;
  if (request().getHeader(HH_TRANSFER_ENCODING, nullptr)) {
    // Only documents of known size are sent.
    LOG_F(LS_WARNING) << "request body of unknown size not sent";
    return;
  }

  // Each round gets its own retry, so a redirect target may still meet a stale connection after
  // the first server already used one up.
  attempt_ = 0;
  // The false keeps a value already present: the length of an attached document stands, and only a
  // request without one gets 0.
  request().setHeader(HH_CONTENT_LENGTH, "0", false);
  if (!agent_.empty()) request().setHeader(HH_USER_AGENT, agent_, false);

  UriForm uri_form = uri_form_;
  if (proxy_.type == PROXY_TYPE_HTTPS) {
    // A proxy needs to see where the request goes.
    uri_form = URI_ABSOLUTE;
    request().version = HTTP_VERSION_1_0;
    request().setHeader(HH_PROXY_CONNECTION, "Keep-Alive", false);
  } else {
    request().setHeader(HH_CONNECTION, "Keep-Alive", false);
  }

  if (uri_form == URI_ABSOLUTE) {
    std::string url;
    if (request().absoluteUri(&url)) {
      request().path = url;
    } else {
      LOG(LS_WARNING) << "Couldn't obtain absolute uri";
    }
  } else if (uri_form == URI_RELATIVE) {
    std::string host;
    std::string path;
    if (request().splitTarget(&host, &path)) {
      request().setHeader(HH_HOST, host);
      request().path = path;
    } else {
      LOG(LS_WARNING) << "Couldn't obtain relative uri";
    }
  }

  // Asked only now because the cache id is built from the Host and path settled above. True means
  // the request has ended and a slot may have destroyed this client, so nothing here may touch it
  // afterwards.
  if (cache_ && CheckCache()) return;
  connect();
}

// Failures go through onHttpComplete, which may call connect() again; attempt_ bounds that
// recursion.
void HttpClient::connect() {
  if (server_.IsUnresolvedIP()) {
    StartDNSLookup();
    return;
  }
  int error = 0;
  StreamInterface* stream = pool_->RequestConnectedStream(server_, &error);
  if (stream == nullptr) {
    LOG(LS_ERROR) << "RequestConnectedStream error: " << error;
    onHttpComplete(HM_CONNECT, HE_CONNECT_FAILED);
    return;
  }
  base_.attach(stream);
  const StreamState state = stream->GetState();
  // A pooled stream may already be open, so sending starts here. For one still opening,
  // onHttpComplete sends once HM_CONNECT is reported.
  if (state == SS_OPEN) {
    base_.send(&transaction_->request);
  } else if (state == SS_CLOSED) {
    // Neither open nor opening: no event would ever move it on.
    onHttpComplete(HM_CONNECT, HE_CONNECT_FAILED);
  }
}

void HttpClient::release() {
  StreamInterface* stream = base_.detach();
  if (stream && pool_) pool_->ReturnConnectedStream(stream);
}

void HttpClient::StartDNSLookup() {
  resolver_ = new AsyncResolver();
  resolver_->set_address(server_);
  resolver_->SignalWorkDone.connect(this, &HttpClient::OnResolveResult);
  resolver_->Start();
}

void HttpClient::OnResolveResult(SignalThread* thread) {
  if (thread != resolver_) return;
  // Error and address are copied out before the resolver goes, and resolver_ is cleared before any
  // further call, because connect() or a retry may start another lookup and store it there.
  const int error = resolver_->error();
  server_ = resolver_->address();
  resolver_->Destroy(false);
  resolver_ = nullptr;
  if (error != 0) {
    LOG(LS_ERROR) << "Error " << error
                  << " resolving name: " << server_.ToString();
    onHttpComplete(HM_CONNECT, HE_CONNECT_FAILED);
  } else {
    connect();
  }
}

// Asked twice per response: in onHttpHeaderComplete to drop the body, and in onHttpComplete to
// act. The answers must agree, so redirects_ and the request change only after the second call.
bool HttpClient::ShouldRedirect(std::string* location) const {
  if (redirect_action_ == REDIRECT_NEVER) return false;
  const uint32_t code = response().scode;
  // redirects_ counts those already followed: after 5, the sixth redirect is handed to the caller
  // as the final response.
  if (code < 300 || code >= 400 || redirects_ >= kMaxRedirects) return false;
  std::string value;
  if (!response().getHeader(HH_LOCATION, &value)) return false;
  // Only an absolute URL says where to go next. A relative Location has no
  // host or port, and following it would aim the next request at an empty
  // server.
  if (!Url(value).valid()) return false;
  if (location) *location = value;
  if (redirect_action_ == REDIRECT_ALWAYS) return true;
  // By default a POST is not repeated at another address. 303 passes because onHttpComplete turns
  // the request into a GET without a body.
  return code == 303 || request().verb == HTTP_GET ||
         request().verb == HTTP_HEAD;
}

HttpError HttpClient::onHttpHeaderComplete(bool chunked,
                                           uint32_t& data_size) {
  if (cache_state_ == CS_VALIDATING) {
    if (response().scode == 304) {
      data_size = 0;  // a 304 never carries a body
      // Returns early because CompleteValidate raises SignalHeaderAvailable itself, by way of
      // ReadCacheBody.
      return CompleteValidate();
    }
    // Any other status fails to confirm the stored copy, so the entry goes and the response is
    // treated, and perhaps cached, as a new one.
    cache_state_ = CS_READY;
    cache_->DeleteResource(GetCacheID(request()));
  }

  // A HEAD response may state the length a GET would bring, and a 204 may carry a stray
  // Content-Length; no data follows either, so waiting for it would stall.
  if (request().verb == HTTP_HEAD || !HttpCodeHasBody(response().scode))
    data_size = 0;

  if (ShouldRedirect(nullptr) ||
      (response().scode == 407 && proxy_.type == PROXY_TYPE_HTTPS)) {
    // Another request follows; this body is of no use.
    base_.set_ignore_data(true);
  }

  const HttpError error =
      OnHeaderAvailable(base_.ignore_data(), chunked, data_size);
  if (error != HE_NONE) return error;

  // Comes after the signal, so a document that a slot puts into the response is the one that gets
  // tapped. If the entry cannot be opened, the response is still delivered, just not stored.
  if (cache_ && !base_.ignore_data() && HttpShouldCache(*transaction_)) {
    if (BeginCacheFile()) cache_state_ = CS_WRITING;
  }
  return HE_NONE;
}

HttpError HttpClient::OnHeaderAvailable(bool ignore_data, bool chunked,
                                        size_t data_size) {
  SignalHeaderAvailable(this, !ignore_data, ignore_data ? 0 : data_size);
  // The document can refuse a size before any body data is stored; a chunked or open-ended body
  // has no size to ask about.
  if (!ignore_data && !chunked && data_size != HttpParser::SIZE_UNKNOWN &&
      response().document) {
    if (!response().document->ReserveSize(data_size)) return HE_OVERFLOW;
  }
  return HE_NONE;
}

// Status 500 in the first test is what a cleared response holds, so it stands for no answer yet. A
// retry reuses the prepared request through connect(), while redirects and proxy challenges change
// it and go through start().
void HttpClient::onHttpComplete(HttpMode mode, HttpError err) {
  if ((err == HE_DISCONNECTED || err == HE_CONNECT_FAILED ||
       err == HE_SOCKET_ERROR) &&
      response().scode == 500 && attempt_ < retries_) {
    // Nothing of a response arrived: the connection may simply have gone
    // stale in the pool, so try once more on a fresh one.
    ++attempt_;
    if (!Rewindable(request().document)) {
      err = HE_STREAM;
    } else {
      release();
      connect();
      return;
    }
  } else if (err != HE_NONE) {
    // ends the request with this error
  } else if (mode == HM_CONNECT) {
    base_.send(&transaction_->request);
    return;
  } else if (mode == HM_SEND || (response().scode >= 100 &&
                                 response().scode < 200)) {
    // An interim 1xx is followed by the real response on the same stream, so receiving starts
    // again.
    base_.recv(&transaction_->response);
    return;
  } else {
    if (!HttpShouldKeepAlive(response())) {
      LOG(LS_VERBOSE) << "HttpClient: closing socket";
      if (base_.stream()) base_.stream()->Close();
    }

    std::string location;
    if (ShouldRedirect(&location)) {
      Url purl(location);
      set_server(SocketAddress(purl.host(), purl.port()));
      request().path = purl.full_path();
      if (response().scode == 303) {
        request().verb = HTTP_GET;
        // With the old length removed, start() fills in 0 for the GET.
        request().removeHeader(HH_CONTENT_TYPE);
        request().removeHeader(HH_CONTENT_LENGTH);
        request().document.reset();
      } else if (!Rewindable(request().document)) {
        err = HE_STREAM;
      }
      if (err == HE_NONE) {
        ++redirects_;
        // The authentication exchange ends with the old request. The 407 path below keeps
        // context_, because a scheme may need several rounds.
        delete context_;
        context_ = nullptr;
        response().clear(false);
        release();
        start();
        return;
      }
    } else if (response().scode == 407 && proxy_.type == PROXY_TYPE_HTTPS) {
      bool retry = false;
      // Copied: a new round rewrites the response.
      std::vector<std::string> challenges;
      const auto range =
          response().headers().equal_range(ToString(HH_PROXY_AUTHENTICATE));
      for (auto it = range.first; it != range.second; ++it)
        challenges.push_back(it->second);
      for (const std::string& challenge : challenges) {
        std::string answer;
        std::string auth_method;
        const HttpAuthResult result = HttpAuthenticate(
            challenge.data(), challenge.size(), proxy_.address,
            ToString(request().verb), request().path, proxy_.username,
            proxy_.password, context_, answer, auth_method);
        if (result == HAR_RESPONSE) {
          request().setHeader(HH_PROXY_AUTHORIZATION, answer);
          if (!Rewindable(request().document)) {
            err = HE_STREAM;
            continue;
          }
          retry = true;
          break;
        }
        // Passing over an unsupported scheme lets Bearer followed by Basic be answered through
        // Basic.
        if (result == HAR_IGNORE) {
          LOG(LS_INFO) << "Ignoring Proxy-Authenticate: " << auth_method;
          continue;
        }
        break;  // credentials needed, or the exchange failed
      }
      if (retry) {
        response().clear(false);
        release();
        start();
        return;
      }
    }
  }
  CompleteRequest(err);
}

void HttpClient::onHttpClosed(HttpError /*error*/) {
  // The stream goes back to the pool after each request; nothing to do.
}

void HttpClient::CompleteRequest(HttpError error) {
  if (cache_state_ == CS_WRITING) {
    CompleteCacheFile();
  }
  cache_state_ = CS_READY;
  release();
  // Last: a slot may destroy this client.
  SignalHttpClientComplete(this, error);
}

time_t HttpClient::Now() const { return time(nullptr); }

// The verb is part of the id, so HEAD and GET of one URL have separate entries. When the id is
// empty, BeginCacheFile and CheckCache leave the cache out.
std::string HttpClient::GetCacheID(const HttpRequestData& request) const {
  std::string url;
  if (!request.absoluteUri(&url)) return std::string();
  return std::string(ToString(request.verb)) + "_" + url;
}

// Headers are written and the body stream opened under one lock; a failure in between deletes the
// entry, so headers do not stay behind without a body.
bool HttpClient::BeginCacheFile() {
  const std::string id = GetCacheID(request());
  if (id.empty()) return false;
  if (!cache_->LockResource(id)) {
    LOG_F(LS_WARNING) << "Couldn't lock cache";
    return false;
  }
  if (WriteCacheHeaders(id) != HE_NONE) {
    cache_->UnlockResource(id);
    cache_->DeleteResource(id);
    return false;
  }
  std::unique_ptr<StreamInterface> body(cache_->WriteResource(id, kCacheBody));
  if (!body) {
    LOG_F(LS_ERROR) << "Couldn't open body cache";
    cache_->UnlockResource(id);
    cache_->DeleteResource(id);
    return false;
  }
  cache_->UnlockResource(id);

  // Everything written to the document also goes to the cache file; the
  // entry becomes readable once the tap releases that file.
  StreamInterface* output = response().document.release();
  // The tap needs a stream to pass data on to, even when the caller set no document.
  if (output == nullptr) output = new NullStream;
  response().document.reset(new StreamTap(output, body.release()));
  return true;
}

HttpError HttpClient::WriteCacheHeaders(const std::string& id) {
  std::unique_ptr<StreamInterface> stream(
      cache_->WriteResource(id, kCacheHeader));
  if (!stream) {
    LOG_F(LS_ERROR) << "Couldn't open header cache";
    return HE_CACHE;
  }
  if (HttpWriteCacheHeaders(&response(), stream.get(), nullptr) != HE_NONE) {
    LOG_F(LS_ERROR) << "Couldn't write header cache";
    return HE_CACHE;
  }
  return HE_NONE;
}

// Counterpart of BeginCacheFile: the unchecked cast depends on the document still being the tap
// installed there.
void HttpClient::CompleteCacheFile() {
  // Restore the document, dropping the tap (which closes the cache file).
  StreamTap* tap = static_cast<StreamTap*>(response().document.release());
  int error = 0;
  const StreamResult result = tap->GetTapResult(&error);
  response().document.reset(tap->Detach());
  delete tap;
  if (result != SR_SUCCESS) {
    LOG(LS_ERROR) << "Cache file error: " << error;
    cache_->DeleteResource(GetCacheID(request()));
  }
}

// False sends start() on to the network. On those paths the response was never filled or has been
// cleared, so stored headers do not mix with the server's answer.
bool HttpClient::CheckCache() {
  const std::string id = GetCacheID(request());
  if (id.empty() || !cache_->HasResource(id)) return false;

  HttpError error = ReadCacheHeaders(id, true);
  if (error == HE_NONE) {
    const HttpCacheState state = HttpGetCacheState(*transaction_, Now());
    if (state == HCS_FRESH) {
      error = ReadCacheBody(id);
    } else if (state == HCS_STALE) {
      if (PrepareValidate()) return false;  // to the network, conditionally
      response().clear(false);
      return false;
    } else {
      response().clear(false);
      return false;
    }
  }
  // Only a cache failure falls back to the network. HE_STREAM and HE_OVERFLOW come from the
  // caller's document, which may already hold part of the body, so they end the request.
  if (error == HE_CACHE) {
    LOG_F(LS_WARNING) << "Cache failure, continuing with normal request";
    response().clear(false);
    return false;
  }
  SignalHttpClientComplete(this, error);
  return true;
}

// With |override| the entry fills an emptied response, and the status is set to 200 because the
// stored headers hold none. Without it they are merged into a 304 just received.
HttpError HttpClient::ReadCacheHeaders(const std::string& id, bool override) {
  std::unique_ptr<StreamInterface> stream(
      cache_->ReadResource(id, kCacheHeader));
  if (!stream) return HE_CACHE;
  const HttpHeaderCombine combine = override ? COMBINE_REPLACE : COMBINE_AUTO;
  if (HttpReadCacheHeaders(stream.get(), &response(), combine) != HE_NONE) {
    LOG_F(LS_ERROR) << "Error reading cache headers";
    return HE_CACHE;
  }
  if (override) response().scode = 200;
  return HE_NONE;
}

HttpError HttpClient::ReadCacheBody(const std::string& id) {
  cache_state_ = CS_READING;
  HttpError error = HE_NONE;
  size_t data_size = 0;
  std::unique_ptr<StreamInterface> stream(cache_->ReadResource(id, kCacheBody));
  // The size is asked before the header signal, so CheckCache can still turn to the network
  // without the caller having been told of a body.
  if (!stream || !stream->GetSize(&data_size)) {
    LOG_F(LS_ERROR) << "Unavailable cache body";
    error = HE_CACHE;
  } else {
    error = OnHeaderAvailable(false, false, data_size);
  }
  if (error == HE_NONE && request().verb != HTTP_HEAD &&
      response().document) {
    std::vector<char> buffer(kCacheCopyBufferSize);
    if (Flow(stream.get(), buffer.data(), buffer.size(),
             response().document.get()) != SR_SUCCESS) {
      error = HE_STREAM;
    }
  }
  cache_state_ = CS_READY;
  return error;
}

// Relies on the numeric order of HttpValidatorStrength: a weak ETag (1) is enough for a plain GET
// (1), but not for a ranged request (2), which then goes out unconditionally.
bool HttpClient::PrepareValidate() {
  if (HttpResponseValidatorLevel(response()) <
      HttpRequestValidatorLevel(request()))
    return false;
  std::string value;
  if (response().getHeader(HH_ETAG, &value))
    request().setHeader(HH_IF_NONE_MATCH, value);
  if (response().getHeader(HH_LAST_MODIFIED, &value))
    request().setHeader(HH_IF_MODIFIED_SINCE, value);
  response().clear(false);
  cache_state_ = CS_VALIDATING;
  return true;
}

HttpError HttpClient::CompleteValidate() {
  const std::string id = GetCacheID(request());
  // Combine the fresh headers of the 304 with the stored ones.
  HttpError error = ReadCacheHeaders(id, false);
  if (error == HE_NONE) {
    // The lock covers only the rewriting of the headers; the stored body stays as it is and is
    // read afterwards.
    if (!cache_->LockResource(id)) {
      error = HE_CACHE;
    } else {
      error = WriteCacheHeaders(id);
      cache_->UnlockResource(id);
    }
  }
  if (error == HE_NONE) error = ReadCacheBody(id);
  cache_state_ = CS_READY;
  return error;
}

}  // namespace vesk_base
