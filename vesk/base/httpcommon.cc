/*
 * Converts HTTP/1.x messages between text and objects, and builds the answers to authentication
 * challenges. The header, verb and version tables are indexed by enum value, so one table serves
 * both directions of the conversion. Incoming leader lines and dates go through one bounded
 * scanner, while outgoing leaders go through snprintf and a shared length fix-up. Authentication
 * splits the challenge into attributes, picks a scheme from the first one and keeps an
 * HttpAuthState between calls; a null state marks the first round, so the caller must pass the
 * same pointer back for the next challenge.
 */
#include "vesk/base/httpcommon.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "vesk/base/base64.h"
#include "vesk/base/logging.h"
#include "vesk/base/md5hash.h"
#include "vesk/base/stringencode.h"
#include "vesk/base/stringutils.h"
#include "vesk/base/tlsadapter.h"
#include "vesk/base/url.h"

namespace vesk_base {

namespace {

// Indexed by HttpVersion, so the order must follow the enum. The last entry doubles as the text
// for values out of range.
const char* const kVersions[] = {"1.0", "1.1", "Unknown"};

const char* const kVerbs[] = {"GET",     "POST", "PUT", "DELETE",
                              "CONNECT", "HEAD"};

// Indexed by HttpHeader, and also the spelling under which headers set by enum are stored and
// sent.
const char* const kHeaders[] = {
    "Age",
    "Cache-Control",
    "Connection",
    "Content-Disposition",
    "Content-Length",
    "Content-Range",
    "Content-Type",
    "Cookie",
    "Date",
    "ETag",
    "Expires",
    "Host",
    "If-Modified-Since",
    "If-None-Match",
    "Keep-Alive",
    "Last-Modified",
    "Location",
    "Proxy-Authenticate",
    "Proxy-Authorization",
    "Proxy-Connection",
    "Range",
    "Set-Cookie",
    "TE",
    "Trailers",
    "Transfer-Encoding",
    "Upgrade",
    "User-Agent",
    "WWW-Authenticate",
};
// These checks catch an entry missing from a table or an enum, but not two entries swapped; the
// order has to be kept by hand.
static_assert(sizeof(kVersions) / sizeof(kVersions[0]) == HTTP_VERSION_LAST + 1);
static_assert(sizeof(kVerbs) / sizeof(kVerbs[0]) == HTTP_VERB_LAST + 1);
static_assert(sizeof(kHeaders) / sizeof(kHeaders[0]) == HH_LAST + 1);

// Does not depend on the locale, so protocol words compare alike on each machine; bytes outside
// A-Z pass through unchanged.
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first text is given by length, the second ends at its NUL. Testing b[i] for NUL before
// comparing stops the loop at the end of b even when a is longer or holds a NUL itself.
bool AsciiEqualsNoCase(const char* a, size_t a_len, const char* b) {
  size_t i = 0;
  for (; i < a_len; ++i) {
    if (b[i] == '\0' || AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  // All of a matched; b must end here too, or a is a mere prefix, as "Content" is of
  // "Content-Type".
  return b[i] == '\0';
}

bool AsciiEqualsNoCase(const std::string& a, const char* b) {
  return AsciiEqualsNoCase(a.data(), a.size(), b);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

template <typename Enum, size_t N>
bool FindInTable(const char* const (&table)[N], const std::string& str,
                 Enum& out) {
  for (size_t i = 0; i < N; ++i) {
    if (AsciiEqualsNoCase(str, table[i])) {
      // The position in the table is the enum value. On a miss out keeps its old value, so callers
      // have to test the result.
      out = static_cast<Enum>(i);
      return true;
    }
  }
  return false;
}

// Reads a line the way the leader and date formats describe it: white space
// is skipped where the format has a blank or a number, words run to the next
// white space. Unlike the C scanner it is bounded by the given length, takes
// digits only (no sign) and refuses numbers that do not fit.
class LineScanner {
 public:
  LineScanner(const char* data, size_t len) : data_(data), len_(len) {}

  size_t pos() const { return pos_; }
  // The position stays at or below the length in each method, which is what lets Literal and Take
  // subtract the two without wrapping.
  bool at_end() const { return pos_ >= len_; }

  void SkipSpace() {
    while (pos_ < len_ && IsAsciiSpace(data_[pos_])) ++pos_;
  }

  // Skips white space, then reads up to |max_len| non-blank characters
  // (any number when 0). False when there is none.
  bool Word(std::string* word, size_t max_len = 0) {
    SkipSpace();
    size_t start = pos_;
    // The limit lets a word end without a blank: with max_len 3, "Sun, 06" yields "Sun" and leaves
    // the comma for Literal to match.
    while (pos_ < len_ && !IsAsciiSpace(data_[pos_]) &&
           (max_len == 0 || pos_ - start < max_len)) {
      ++pos_;
    }
    if (pos_ == start) return false;
    if (word) word->assign(data_ + start, pos_ - start);
    return true;
  }

  // Matches |literal| exactly at the current position.
  bool Literal(const char* literal) {
    size_t n = strlen(literal);
    // The remaining length is tested first, so memcmp stays inside the line. A mismatch leaves the
    // position where it was, and another attempt can start from there.
    if (len_ - pos_ < n || memcmp(data_ + pos_, literal, n) != 0) {
      return false;
    }
    pos_ += n;
    return true;
  }

  // Skips white space, then reads a decimal number of at most |max|.
  bool Number(uint32_t* value, uint32_t max = 0xFFFFFFFFu) {
    SkipSpace();
    if (at_end() || !IsDigit(data_[pos_])) return false;
    // Wider than the result so that one digit too many still fits: v is at most max before each
    // step, hence at most max * 10 + 9 after it.
    uint64_t v = 0;
    while (pos_ < len_ && IsDigit(data_[pos_])) {
      v = v * 10 + static_cast<uint64_t>(data_[pos_] - '0');
      // With max 31, "32" gives 3, then 32, and is refused. The output is not written in that
      // case, and the scanner stays on the digit that went over.
      if (v > max) return false;
      ++pos_;
    }
    *value = static_cast<uint32_t>(v);
    return true;
  }

  // Up to |n| characters of any kind.
  std::string Take(size_t n) {
    size_t count = len_ - pos_ < n ? len_ - pos_ : n;
    std::string out(data_ + pos_, count);
    pos_ += count;
    return out;
  }

 private:
  const char* data_;
  size_t len_;
  size_t pos_ = 0;
};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // therefore belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // An era is 400 years, after which the calendar repeats. Division truncates toward zero, so
  // negative years are shifted by 399 first to round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const uint32_t yoe = static_cast<uint32_t>(y - era * 400);
  // Day of the year counted from 1 March as 0. The 153 / 5 step reproduces the run of 31- and
  // 30-day months: March gives 0, April 31, January 306.
  const uint32_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 moves day 0 to 1970-01-01. For that date y is 1969, era 4,
  // yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// 1-12 from the three letters of a month name, by the rules mail and HTTP
// dates have always been read with: the third letter tells most months
// apart; an unknown name reads as January.
uint32_t MonthFromName(const std::string& name) {
  if (name.size() < 3) return 1;
  char first = AsciiLower(name[0]);
  char second = AsciiLower(name[1]);
  switch (AsciiLower(name[2])) {
    case 'n':
      // Jan and Jun share their third letter, so the second one decides.
      return second == 'a' ? 1 : 6;
    case 'b':
      return 2;
    case 'r':
      // Mar and Apr share their third letter, so the first one decides.
      return first == 'm' ? 3 : 4;
    case 'y':
      return 5;
    case 'l':
      return 7;
    case 'g':
      return 8;
    case 'p':
      return 9;
    case 't':
      return 10;
    case 'v':
      return 11;
    case 'c':
      return 12;
    default:
      return 1;
  }
}

// The offset from UTC of a named or military zone, in hours.
bool ZoneOffsetHours(const std::string& zone, int* hours) {
  struct NamedZone {
    const char* name;
    int hours;
  };
  static const NamedZone kZones[] = {
      {"UT", 0},   {"GMT", 0},  {"EST", -5}, {"EDT", -4}, {"CST", -6},
      {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7},
  };
  for (const NamedZone& z : kZones) {
    if (AsciiEqualsNoCase(zone, z.name)) {
      *hours = z.hours;
      return true;
    }
  }
  if (zone.size() == 1) {
    char c = static_cast<char>(zone[0] & ~0x20);  // upper case
    if (c >= 'A' && c <= 'I') {
      *hours = -(c - 'A' + 1);
      return true;
    }
    if (c >= 'K' && c <= 'M') {
      *hours = -(c - 'K' + 10);
      return true;
    }
    if (c >= 'N' && c <= 'Y') {
      *hours = c - 'N' + 1;
      return true;
    }
  }
  return false;
}

// Zero-fills its bytes before they are freed: copies of a password live
// only in one of these.
class SensitiveBuffer {
 public:
  explicit SensitiveBuffer(size_t size) : data_(size, '\0') {}
  ~SensitiveBuffer() {
    // The memory is about to be freed, so plain stores could be dropped as dead by the optimizer;
    // writing through a volatile pointer keeps them.
    volatile char* p = data_.data();
    for (size_t i = 0; i < data_.size(); ++i) p[i] = '\0';
  }
  // A copy would put the secret into a second block of memory, so copying is ruled out. The size
  // is fixed at construction as well, and the bytes do not move through a reallocation.
  SensitiveBuffer(const SensitiveBuffer&) = delete;
  SensitiveBuffer& operator=(const SensitiveBuffer&) = delete;
  char* data() { return data_.data(); }
  size_t size() const { return data_.size(); }

 private:
  std::vector<char> data_;
};

// Finishes the hash, so nothing may be added to it afterwards. The result is hex text because the
// digest scheme hashes the inner results again as text, not as raw bytes.
std::string Md5Hex(Md5Hash* hash) {
  unsigned char digest[Md5Hash::kSize];
  hash->Final(digest, sizeof(digest));
  return hex_encode(reinterpret_cast<const char*>(digest), sizeof(digest));
}

std::string Md5Hex(const std::string& text) {
  Md5Hash hash;
  hash.Update(text.data(), text.size());
  return Md5Hex(&hash);
}

// Computes MD5(HA1:nonce:nc:cnonce:qop:HA2), where HA1 covers user:realm:password and HA2 covers
// method:uri. An empty qop selects the older form, MD5(HA1:nonce:HA2), and nc and cnonce are then
// ignored.
std::string DigestResponse(const std::string& username,
                           const std::string& realm, const char* password,
                           size_t password_len, const std::string& method,
                           const std::string& uri, const std::string& nonce,
                           const std::string& nc, const std::string& cnonce,
                           const std::string& qop) {
  // HA1 is fed piecewise so that the password is not copied into a string.
  Md5Hash ha1_hash;
  ha1_hash.Update(username.data(), username.size());
  ha1_hash.Update(":", 1);
  ha1_hash.Update(realm.data(), realm.size());
  ha1_hash.Update(":", 1);
  ha1_hash.Update(password, password_len);
  std::string ha1 = Md5Hex(&ha1_hash);
  std::string ha2 = Md5Hex(method + ":" + uri);
  std::string middle = nonce;
  if (!qop.empty()) {
    middle += ":" + nc + ":" + cnonce + ":" + qop;
  }
  return Md5Hex(ha1 + ":" + middle + ":" + ha2);
}

// Turns snprintf's result into the number of characters really in the buffer. snprintf reports the
// length the full text would have had, so 20 with a size of 16 means that 15 characters and a NUL
// were stored.
size_t FinishLeader(int written, char* buffer, size_t size) {
  if (size == 0) return 0;
  if (written < 0) {
    buffer[0] = '\0';
    return 0;
  }
  size_t n = static_cast<size_t>(written);
  return n < size ? n : size - 1;
}

// The precision of "%.*s" is an int. A larger length could turn negative, which printf treats as
// no precision at all, and it would then read on to a NUL.
int ClampLength(size_t len) {
  return len > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(len);
}

}  // namespace

const char* ToString(HttpVersion version) {
  // The value serves as an array index, so anything outside the table has to be caught before the
  // lookup.
  if (version < 0 || version > HTTP_VERSION_LAST) return kVersions[2];
  return kVersions[version];
}

const char* ToString(HttpVerb verb) {
  if (verb < 0 || verb > HTTP_VERB_LAST) return "";
  return kVerbs[verb];
}

const char* ToString(HttpHeader header) {
  if (header < 0 || header > HH_LAST) return "";
  return kHeaders[header];
}

// The match ignores case, so "get" is read as GET. On false the verb is unchanged.
bool FromString(HttpVerb& verb, const std::string& str) {
  return FindInTable(kVerbs, str, verb);
}

bool FromString(HttpHeader& header, const std::string& str) {
  return FindInTable(kHeaders, str, header);
}

bool HttpHeaderIsCombinable(HttpHeader header) {
  // Cookie dates and authentication challenges contain commas of their own, so several such lines
  // joined by commas could not be split again. Headers not listed may be joined.
  switch (header) {
    case HH_PROXY_AUTHENTICATE:
    case HH_SET_COOKIE:
    case HH_WWW_AUTHENTICATE:
      return false;
    default:
      return true;
  }
}

bool HttpHeaderIsEndToEnd(HttpHeader header) {
  // The listed headers concern a single connection, and a proxy has to deal with them itself
  // instead of passing them on.
  switch (header) {
    case HH_CONNECTION:
    case HH_KEEP_ALIVE:
    case HH_PROXY_AUTHENTICATE:
    case HH_PROXY_AUTHORIZATION:
    case HH_PROXY_CONNECTION:
    case HH_TE:
    case HH_TRAILERS:
    case HH_TRANSFER_ENCODING:
    case HH_UPGRADE:
      return false;
    default:
      return true;
  }
}

bool HttpCodeHasBody(uint32_t code) {
  // Responses with 1xx, 204 and 304 end at the blank line after the headers, so a reader waiting
  // for a body would hang or swallow the next response.
  return !(code >= 100 && code < 200) && code != 204 && code != 304;
}

bool HttpCodeIsCacheable(uint32_t code) {
  switch (code) {
    case 200:
    case 203:
    case 206:
    case 300:
    case 301:
    case 410:
      return true;
    default:
      return false;
  }
}

std::string HttpAddress(const SocketAddress& address, bool secure) {
  // The port is left out only where it is the default of the scheme in use: port 80 is dropped for
  // plain HTTP but written out when secure is true.
  uint16_t default_port = secure ? 443 : 80;
  if (address.port() == default_port) return address.HostAsURIString();
  return address.ToString();
}

bool HttpShouldKeepAlive(const HttpData& data) {
  std::string connection;
  // Proxy-Connection is asked first, and if it is present Connection is not looked at. When either
  // exists, its value decides, so "close" gives false even on HTTP/1.1.
  if (data.getHeader(HH_PROXY_CONNECTION, &connection) ||
      data.getHeader(HH_CONNECTION, &connection)) {
    return AsciiEqualsNoCase(connection, "Keep-Alive");
  }
  // With no header, HTTP/1.1 connections persist by default and older ones close.
  return data.version == HTTP_VERSION_1_1;
}

// Orders names without regard to case, so "ETag" and "etag" are one key to the header map. Bytes
// compare as unsigned to give the same order whether char is signed or not, and a prefix sorts
// before the longer name.
bool HttpHeaderLess::operator()(const std::string& a,
                                const std::string& b) const {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(AsciiLower(a[i]));
    unsigned char cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

//
// HttpData
//

HttpData::HttpData() : version(HTTP_VERSION_1_1) {}

HttpData::~HttpData() = default;

// Without release_document the body stream stays attached while the headers go. The version is
// kept in either case.
void HttpData::clear(bool release_document) {
  headers_.clear();
  if (release_document) document.reset();
}

void HttpData::changeHeader(const std::string& name, const std::string& value,
                            HttpHeaderCombine combine) {
  // Automatic mode is settled first, so that the code below sees only concrete modes. A name
  // missing from the table counts as joinable.
  if (combine == COMBINE_AUTO) {
    HttpHeader header;
    combine = (FromString(header, name) && !HttpHeaderIsCombinable(header))
                  ? COMBINE_NEW_LINE
                  : COMBINE_APPEND;
  } else if (combine == COMBINE_REPLACE) {
    // Takes out each line of that name, however many there are; switching to a new line then skips
    // the search, which could find nothing now.
    headers_.erase(name);
    combine = COMBINE_NEW_LINE;
  }
  if (combine != COMBINE_NEW_LINE) {
    // lower_bound: the first line of the name, where find() may give any.
    HeaderMap::iterator it = headers_.lower_bound(name);
    // lower_bound gives the first key not less than the name, which may be a different header:
    // looking for "Host" where only "Range" exists returns "Range". The second comparison tells
    // the two cases apart.
    if (it != headers_.end() && !headers_.key_comp()(name, it->first)) {
      if (combine == COMBINE_APPEND) {
        it->second += ",";
        it->second += value;
      }
      // Reached by both remaining modes: append has extended the line, and if-absent leaves the
      // existing value as it is.
      return;
    }
  }
  headers_.insert(HeaderMap::value_type(name, value));
}

void HttpData::setHeader(HttpHeader header, const std::string& value,
                         bool overwrite) {
  setHeader(std::string(ToString(header)), value, overwrite);
}

void HttpData::setHeader(const std::string& name, const std::string& value,
                         bool overwrite) {
  // Without overwrite an existing header wins and the new value is dropped, with no sign of it to
  // the caller.
  changeHeader(name, value, overwrite ? COMBINE_REPLACE : COMBINE_IF_ABSENT);
}

// Returns the first line when a name occurs more than once. A null value pointer makes this a
// plain test for presence, and on false the target string is untouched.
bool HttpData::getHeader(const std::string& name, std::string* value) const {
  HeaderMap::const_iterator it = headers_.lower_bound(name);
  if (it == headers_.end() || headers_.key_comp()(name, it->first)) {
    return false;
  }
  if (value) *value = it->second;
  return true;
}

bool HttpData::getHeader(HttpHeader header, std::string* value) const {
  return getHeader(std::string(ToString(header)), value);
}

void HttpData::removeHeader(const std::string& name) { headers_.erase(name); }

void HttpData::removeHeader(HttpHeader header) {
  removeHeader(std::string(ToString(header)));
}

void HttpData::setBody(StreamInterface* new_document) {
  // The message takes over the stream, and the body it had before is released.
  document.reset(new_document);
  size_t size = 0;
  // No body counts as a known length of zero, so a null stream produces "Content-Length: 0". A
  // stream that cannot tell its size is sent chunked.
  if (!document || document->GetAvailable(&size)) {
    // A message has either a length or the chunked coding, never both: a
    // line of the other, left from an earlier body, would make its reader
    // frame the body otherwise than its writer.
    setHeader(HH_CONTENT_LENGTH, std::to_string(size));
    removeHeader(HH_TRANSFER_ENCODING);
  } else {
    setHeader(HH_TRANSFER_ENCODING, "chunked");
    removeHeader(HH_CONTENT_LENGTH);
  }
}

void HttpData::setContent(const std::string& content_type,
                          StreamInterface* new_document) {
  setHeader(HH_CONTENT_TYPE, content_type);
  setBody(new_document);
}

//
// HttpRequestData
//

HttpRequestData::HttpRequestData() : verb(HTTP_GET) {}

void HttpRequestData::clear(bool release_document) {
  verb = HTTP_GET;
  path.clear();
  HttpData::clear(release_document);
}

// Writes the request line without a line ending and returns its length without the NUL. "GET /a
// HTTP/1.1" takes 15 characters; a buffer of 10 receives "GET /a HT" and the result is 9.
size_t HttpRequestData::writeLeader(char* buffer, size_t size) const {
  if (!buffer) return 0;
  int written = snprintf(buffer, size, "%s %.*s HTTP/%s", ToString(verb),
                         ClampLength(path.size()), path.data(),
                         ToString(version));
  return FinishLeader(written, buffer, size);
}

HttpError HttpRequestData::parseLeader(const char* line, size_t len) {
  if (!line) return HE_PROTOCOL;
  LineScanner scan(line, len);
  std::string verb_text, target;
  uint32_t major = 0, minor = 0;
  // Both are words up to white space, so a target holding a blank would leave its second half
  // where "HTTP/" is expected and be refused.
  if (!scan.Word(&verb_text) || !scan.Word(&target)) return HE_PROTOCOL;
  scan.SkipSpace();
  if (!scan.Literal("HTTP/") || !scan.Number(&major) || !scan.Literal(".") ||
      !scan.Number(&minor)) {
    return HE_PROTOCOL;
  }
  // Only 1.0 and 1.1 pass. Text after the minor number is not examined.
  if (major != 1 || minor > 1) return HE_PROTOCOL;
  version = minor == 1 ? HTTP_VERSION_1_1 : HTTP_VERSION_1_0;
  // By now the version has been stored, so after an error the object may be partly updated; the
  // path is set only once everything else has passed.
  if (!FromString(verb, verb_text)) return HE_PROTOCOL;
  path = target;
  return HE_NONE;
}

bool HttpRequestData::absoluteUri(std::string* uri) const {
  // The target of CONNECT is a host and port, not a resource, so no URI can be formed from it.
  if (verb == HTTP_CONNECT) return false;
  Url url(path);
  // Requests to a proxy carry the full URL in the request line, and that is returned unaltered.
  if (url.valid()) {
    if (uri) *uri = path;
    return true;
  }
  std::string host;
  if (!getHeader(HH_HOST, &host)) return false;
  url.Parse("http://" + host + path);
  if (uri) *uri = url.url();
  return url.valid();
}

bool HttpRequestData::splitTarget(std::string* host,
                                  std::string* out_path) const {
  if (verb == HTTP_CONNECT) return false;
  Url url(path);
  if (url.valid()) {
    // From a full URL the port is always spelled out, whereas the Host header below is passed on
    // as received and may have none. Callers must accept both forms.
    if (host) *host = url.host() + ":" + std::to_string(url.port());
    if (out_path) *out_path = url.full_path();
    return true;
  }
  if (!getHeader(HH_HOST, host)) return false;
  if (out_path) *out_path = path;
  return true;
}

//
// HttpResponseData
//

HttpResponseData::HttpResponseData() : scode(500) {}

void HttpResponseData::clear(bool release_document) {
  scode = 500;
  message.clear();
  HttpData::clear(release_document);
}

size_t HttpResponseData::writeLeader(char* buffer, size_t size) const {
  if (!buffer) return 0;
  int written;
  // Kept apart so that an empty message does not leave a blank after the status code.
  if (message.empty()) {
    written = snprintf(buffer, size, "HTTP/%s %lu", ToString(version),
                       static_cast<unsigned long>(scode));
  } else {
    written = snprintf(buffer, size, "HTTP/%s %lu %.*s", ToString(version),
                       static_cast<unsigned long>(scode),
                       ClampLength(message.size()), message.data());
  }
  return FinishLeader(written, buffer, size);
}

HttpError HttpResponseData::parseLeader(const char* line, size_t len) {
  if (!line) return HE_PROTOCOL;
  uint32_t code = 0;
  // Two scanners start on the same line because the first attempt moves its own position even when
  // it fails.
  LineScanner versionless(line, len);
  LineScanner scan(line, len);
  LineScanner* rest;
  // Accepts a status line without a version, such as "HTTP 200 OK". For "HTTP/1.1 200 OK" the
  // number fails at the slash, and the second scanner reads the line from the start.
  if (versionless.Literal("HTTP") && versionless.Number(&code)) {
    LOG(LS_VERBOSE) << "HTTP version missing from response";
    version = HTTP_VERSION_UNKNOWN;
    rest = &versionless;
  } else {
    uint32_t major = 0, minor = 0;
    if (!scan.Literal("HTTP/") || !scan.Number(&major) ||
        !scan.Literal(".") || !scan.Number(&minor) || !scan.Number(&code)) {
      return HE_PROTOCOL;
    }
    if (major != 1 || minor > 1) return HE_PROTOCOL;
    version = minor == 1 ? HTTP_VERSION_1_1 : HTTP_VERSION_1_0;
    rest = &scan;
  }
  scode = code;
  // The reason text is the rest of the line, blanks included, and may be empty. Whichever scanner
  // succeeded knows where the code ended.
  rest->SkipSpace();
  message.assign(line + rest->pos(), len - rest->pos());
  return HE_NONE;
}

//
// Attributes
//

void ParseHttpAttributes(const char* data, size_t len,
                         HttpAttributeList& attributes) {
  // Appends to the list without clearing it. The text Digest realm="a b", qop=auth gives
  // ("Digest", ""), ("realm", "a b") and ("qop", "auth"), so the scheme comes first as a name
  // without a value.
  if (!data) return;
  size_t pos = 0;
  while (true) {
    while (pos < len && IsAsciiSpace(data[pos])) ++pos;
    if (pos >= len) return;

    // A name ends at white space or at an "=" that starts a value, so that
    // Base64 tokens keep their trailing "=" padding.
    size_t start = pos;
    while (pos < len && !IsAsciiSpace(data[pos])) {
      // In "Negotiate YWI=" the last "=" has nothing after it, so the second entry is the name
      // "YWI=" with an empty value, ready for decoding.
      if (data[pos] == '=' && pos + 1 < len && !IsAsciiSpace(data[pos + 1]) &&
          data[pos + 1] != '=') {
        break;
      }
      ++pos;
    }
    std::string name(data + start, pos - start);
    std::string value;

    if (pos < len && data[pos] == '=') {
      ++pos;
      if (pos < len && data[pos] == '"') {
        ++pos;
        while (pos < len) {
          // A backslash makes the next character literal, so an escaped quote does not end the
          // value. A backslash that is the very last character is kept, and a missing closing
          // quote lets the value run to the end.
          if (data[pos] == '\\' && pos + 1 < len) {
            value += data[pos + 1];
            pos += 2;
          } else if (data[pos] == '"') {
            ++pos;
            break;
          } else {
            value += data[pos++];
          }
        }
      } else {
        // Unquoted values also stop at a comma, which is the separator and is consumed after the
        // pair is stored.
        while (pos < len && !IsAsciiSpace(data[pos]) && data[pos] != ',') {
          value += data[pos++];
        }
      }
    }

    attributes.push_back(std::make_pair(name, value));
    if (pos < len && data[pos] == ',') ++pos;
  }
}

bool FindHttpAttribute(const HttpAttributeList& attributes,
                       const std::string& name, std::string* value) {
  // Names are compared exactly, case included, and the first match wins. On a miss the output
  // keeps what it held, so a caller can preset a default.
  for (const auto& attribute : attributes) {
    if (attribute.first == name) {
      if (value) *value = attribute.second;
      return true;
    }
  }
  return false;
}

bool GetHttpAttributeAt(const HttpAttributeList& attributes, size_t index,
                        std::string* name, std::string* value) {
  if (index >= attributes.size()) return false;
  if (name) *name = attributes[index].first;
  if (value) *value = attributes[index].second;
  return true;
}

//
// Dates
//

bool ParseHttpDate(const std::string& date, time_t* seconds) {
  // The weekday only has to be there; it is not compared with the date.
  LineScanner scan(date.data(), date.size());
  std::string month_name;
  uint32_t day, year, hour, minute, second;
  // "Wdy, DD Mon YYYY HH:MM:SS ZONE". Each field is held to its calendar
  // range (a leap second allowed): taken as any number, an hour of 99 or a
  // day of 0 would become another, wrong time, and a huge year overflow.
  if (!scan.Word(nullptr, 3) || !scan.Literal(",") ||
      !scan.Number(&day, 31) || !scan.Word(&month_name, 3) ||
      !scan.Number(&year, 9999) || !scan.Number(&hour, 23) ||
      !scan.Literal(":") || !scan.Number(&minute, 59) ||
      !scan.Literal(":") || !scan.Number(&second, 60)) {
    return false;
  }
  // The scanner checks only an upper limit, so zero needs a test of its own.
  if (day == 0) return false;
  scan.SkipSpace();
  // Five characters hold the longest form, "+hhmm". Shorter names such as "GMT" may bring blanks
  // along, which are trimmed before the lookup.
  std::string zone = scan.Take(5);
  while (!zone.empty() && IsAsciiSpace(zone.back())) zone.pop_back();
  if (zone.empty()) return false;

  int64_t offset;
  if (zone[0] == '+' || zone[0] == '-') {
    if (zone.size() != 5 || !IsDigit(zone[1]) || !IsDigit(zone[2]) ||
        !IsDigit(zone[3]) || !IsDigit(zone[4])) {
      return false;
    }
    int hours = (zone[1] - '0') * 10 + (zone[2] - '0');
    int minutes = (zone[3] - '0') * 10 + (zone[4] - '0');
    // Seconds east of UTC: "+0130" gives (1 * 60 + 30) * 60 = 5400.
    offset = (hours * 60 + minutes) * 60;
    if (zone[0] == '-') offset = -offset;
  } else {
    int hours;
    if (!ZoneOffsetHours(zone, &hours)) return false;
    offset = static_cast<int64_t>(hours) * 3600;
  }

  int64_t utc = DaysFromCivil(year, MonthFromName(month_name), day) * 86400 +
                hour * 3600 + minute * 60 + second;
  // The fields are local to the zone, so the offset is subtracted: 12:00 EST has offset -18000 and
  // becomes 17:00 UTC. "Sun, 06 Nov 1994 08:49:37 GMT" is day 9075 plus 31777 seconds, or
  // 784111777.
  if (seconds) *seconds = static_cast<time_t>(utc - offset);
  return true;
}

std::string QuoteHttpString(const std::string& str) {
  std::string quoted;
  quoted.reserve(str.size() + 2);
  quoted += '"';
  for (char c : str) {
    // Only the quote and the backslash are escaped, the reverse of what ParseHttpAttributes
    // undoes, so a quoted value reads back unchanged.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

//
// Authentication
//

std::string HttpDigestResponse(const std::string& username,
                               const std::string& realm,
                               const std::string& password,
                               const std::string& method,
                               const std::string& uri,
                               const std::string& nonce,
                               const std::string& nc,
                               const std::string& cnonce,
                               const std::string& qop) {
  return DigestResponse(username, realm, password.data(), password.size(),
                        method, uri, nonce, nc, cnonce, qop);
}

namespace {

constexpr size_t kMaxServiceNameSize = 256;
constexpr size_t kMaxDomainSize = 15;
constexpr size_t kMaxUserSize = 255;
constexpr size_t kMaxPasswordSize = 255;
// Bounds the rounds that continue an exchange, so that a server which keeps sending challenges
// cannot hold the client in a loop.
constexpr int kMaxNegotiateSteps = 9;
constexpr uint32_t kNegotiateRequirements =
    platform::ISC_REQ_CONFIDENTIALITY | platform::ISC_REQ_REPLAY_DETECT |
    platform::ISC_REQ_SEQUENCE_DETECT;

// Negotiate and NTLM through the security provider, one round per call.
HttpAuthResult NegotiateAuthenticate(const HttpAttributeList& args,
                                     const SocketAddress& server,
                                     const char* package,
                                     const std::string& username,
                                     const CryptString& password,
                                     HttpAuthState*& state,
                                     std::string& response,
                                     const std::string& auth_method) {
  // The service name the security provider is to authenticate against, cut to one less than the
  // size limit.
  std::string service = "HTTP/" + server.ToString();
  if (service.size() > kMaxServiceNameSize - 1)
    service.resize(kMaxServiceNameSize - 1);
  // An empty user name means the account of the logged-on user.
  bool specify_credentials = !username.empty();
  int steps = 0;
  int status = SEC_E_OK;
  std::vector<uint8_t> token;

  // The cast relies on HttpAuthenticate having refused a state whose scheme differs from the
  // challenge, so a state that arrives here was created at the end of this function.
  if (state) {
    SspiAuthState* exchange = static_cast<SspiAuthState*>(state);
    if (++exchange->steps > kMaxNegotiateSteps) {
      LOG(LS_WARNING)
          << "AsyncHttpsProxySocket::Authenticate(Negotiate) too many retries";
      return HAR_ERROR;
    }
    std::string input;
    // The first attribute is the scheme and the second the server's token. A token continues the
    // exchange; a bare scheme name means the server has started over and turned the last attempt
    // down.
    if (args.size() > 1 &&
        Base64Decode(args[1].first,
                     B64_PARSE_STRICT | B64_PAD_REQUIRED | B64_END_AT_BUFFER,
                     &input)) {
      status = exchange->context->Initialize(
          service, kNegotiateRequirements,
          reinterpret_cast<const uint8_t*>(input.data()), input.size(),
          &token);
      if (platform::TlsFailed(status)) {
        LOG(LS_ERROR) << "InitializeSecurityContext returned: "
                      << TlsStatusName(status);
        if (!exchange->context->last_error_text().empty())
          LOG(LS_INFO) << "Security provider detail: "
                       << exchange->context->last_error_text();
        return HAR_ERROR;
      }
    } else if (exchange->specified_credentials) {
      // The caller's credentials were refused: once more as the logged-on
      // user.
      steps = exchange->steps;
      delete state;
      state = nullptr;
      // Saved in the new state below, so a further refusal returns HAR_CREDENTIALS instead of
      // trying the default account again.
      specify_credentials = false;
    } else {
      return HAR_CREDENTIALS;
    }
  }

  if (!state) {
    platform::SecurityIdentity identity;
    // Has to outlive the call that acquires the credentials, because the identity only points into
    // it. It starts zero-filled and has one byte more than the longest password, so a terminator
    // is in place after truncation as well.
    SensitiveBuffer secret(kMaxPasswordSize + 1);
    if (specify_credentials) {
      const size_t slash = username.find('\\');
      if (slash == std::string::npos) {
        identity.user = username.substr(0, kMaxUserSize);
      } else {
        identity.domain = username.substr(0, std::min(slash, kMaxDomainSize));
        identity.user = username.substr(slash + 1, kMaxUserSize);
      }
      size_t length = password.GetLength();
      // CopyTo is given no buffer size, so an overlong password first goes into a buffer made to
      // its length, and only the part that fits is taken from there.
      if (length > kMaxPasswordSize) {
        SensitiveBuffer whole(length + 1);
        password.CopyTo(whole.data(), true);
        memcpy(secret.data(), whole.data(), kMaxPasswordSize);
        length = kMaxPasswordSize;
      } else {
        password.CopyTo(secret.data(), true);
      }
      identity.password = secret.data();
      identity.password_length = length;
      LOG(LS_VERBOSE) << "Negotiate protocol: Using specified credentials";
    } else {
      LOG(LS_VERBOSE) << "Negotiate protocol: Using default credentials";
    }
    std::unique_ptr<platform::SecurityCredentials> credentials;
    std::string detail;
    // A null identity asks for the credentials of the current logon session.
    status = platform::AcquireSecurityCredentials(
        package, specify_credentials ? &identity : nullptr, &credentials,
        &detail);
    if (platform::TlsFailed(status)) {
      LOG(LS_ERROR) << "AcquireCredentialsHandle error: "
                    << TlsStatusName(status);
      if (!detail.empty())
        LOG(LS_INFO) << "Security provider detail: " << detail;
      // Failing to start gives HAR_IGNORE, whereas a failure in the middle of an exchange gives
      // HAR_ERROR. The state is null at this point.
      return HAR_IGNORE;
    }
    std::unique_ptr<platform::SecurityContext> context(
        new platform::SecurityContext(credentials.get()));
    status = context->Initialize(service, kNegotiateRequirements, nullptr, 0,
                                 &token);
    if (platform::TlsFailed(status)) {
      LOG(LS_ERROR) << "InitializeSecurityContext returned: "
                    << TlsStatusName(status);
      if (!context->last_error_text().empty())
        LOG(LS_INFO) << "Security provider detail: "
                     << context->last_error_text();
      return HAR_IGNORE;
    }
    // Created only after the provider has produced its first token. Credentials and context move
    // in together, and the credentials object stays at the address the context was given.
    state = new SspiAuthState(auth_method, std::move(credentials),
                              std::move(context), steps, specify_credentials);
  }

  // With these two results the provider wants the token completed before it is sent. Both the
  // first round and later ones arrive here, so the step must come before the encoding.
  if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
    SspiAuthState* exchange = static_cast<SspiAuthState*>(state);
    const int completed = exchange->context->CompleteToken();
    LOG(LS_VERBOSE) << "CompleteAuthToken returned: "
                    << TlsStatusName(completed);
    if (platform::TlsFailed(completed)) return HAR_ERROR;
  }

  std::string encoded;
  Base64::EncodeFromArray(token.data(), token.size(), &encoded);
  response = auth_method + " " + encoded;
  return HAR_RESPONSE;
}

}  // namespace

HttpAuthResult HttpAuthenticate(const char* challenge, size_t len,
                                const SocketAddress& server,
                                const std::string& method,
                                const std::string& uri,
                                const std::string& username,
                                const CryptString& password,
                                HttpAuthState*& state, std::string& response,
                                std::string& auth_method) {
  HttpAttributeList args;
  ParseHttpAttributes(challenge, len, args);
  auth_method.clear();
  if (args.empty()) return HAR_IGNORE;
  // Kept in the server's spelling, because it is both the start of the answer and the key compared
  // with the state next time.
  auth_method = args[0].first;

  // While one scheme is in progress, challenges for others are passed over. The comparison is
  // exact, so equal text also leads to the same branch below.
  if (state && state->auth_method != auth_method) return HAR_IGNORE;

  if (AsciiEqualsNoCase(auth_method, "basic")) {
    // A second challenge after an answer means the credentials failed.
    if (state || username.empty()) return HAR_CREDENTIALS;
    state = new HttpAuthState(auth_method);
    size_t password_len = password.GetLength();
    // Covers the user name, the colon and the password. The buffer has one byte more for the
    // terminator that CopyTo adds, and only joined_len bytes are encoded: a 4-letter name with a
    // 6-letter password gives 11.
    size_t joined_len = username.size() + 1 + password_len;
    SensitiveBuffer joined(joined_len + 1);
    memcpy(joined.data(), username.data(), username.size());
    joined.data()[username.size()] = ':';
    password.CopyTo(joined.data() + username.size() + 1, true);
    std::string encoded;
    Base64::EncodeFromArray(joined.data(), joined_len, &encoded);
    response = auth_method + " " + encoded;
    return HAR_RESPONSE;
  }

  if (AsciiEqualsNoCase(auth_method, "digest")) {
    if (state || username.empty()) return HAR_CREDENTIALS;
    state = new HttpAuthState(auth_method);

    std::string cnonce =
        Md5Hex(std::to_string(static_cast<long long>(time(nullptr))));
    // One answer is given per state, since a second challenge returns above, so the use count of
    // the nonce stays at one.
    const std::string nc = "00000001";
    std::string realm, nonce, qop, opaque;
    FindHttpAttribute(args, "realm", &realm);
    FindHttpAttribute(args, "nonce", &nonce);
    bool has_qop = FindHttpAttribute(args, "qop", &qop);
    // The server may offer a list such as "auth,auth-int"; the answer has to name a single choice,
    // and the hash below must use the same one.
    if (has_qop) qop = "auth";
    bool has_opaque = FindHttpAttribute(args, "opaque", &opaque);

    size_t password_len = password.GetLength();
    SensitiveBuffer secret(password_len + 1);
    password.CopyTo(secret.data(), true);
    std::string digest =
        DigestResponse(username, realm, secret.data(), password_len, method,
                       uri, nonce, nc, cnonce, has_qop ? qop : std::string());

    response = auth_method;
    response += " username=" + QuoteHttpString(username);
    response += ", realm=" + QuoteHttpString(realm);
    response += ", nonce=" + QuoteHttpString(nonce);
    response += ", uri=" + QuoteHttpString(uri);
    if (has_qop) {
      // The qop and nc values go without quotes, as the digest syntax has them, unlike the strings
      // around them.
      response += ", qop=" + qop;
      response += ", nc=" + nc;
      response += ", cnonce=" + QuoteHttpString(cnonce);
    }
    response += ", response=\"" + digest + "\"";
    // The server expects this value back as it was sent, and only if it sent one.
    if (has_opaque) response += ", opaque=" + QuoteHttpString(opaque);
    return HAR_RESPONSE;
  }

  const bool negotiate = AsciiEqualsNoCase(auth_method, "negotiate");
  if (negotiate || AsciiEqualsNoCase(auth_method, "ntlm")) {
    return NegotiateAuthenticate(
        args, server, negotiate ? platform::kNegotiatePackage
                                : platform::kNtlmPackage,
        username, password, state, response, auth_method);
  }

  // Unknown schemes are no error: a server may offer several, and another challenge can still be
  // answered. The scheme name has been reported through auth_method.
  return HAR_IGNORE;
}

}  // namespace vesk_base
