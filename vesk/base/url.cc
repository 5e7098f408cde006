#include "vesk/base/url.h"

#include <cstddef>

namespace vesk_base {

namespace {

// True when |text| begins with |prefix| (lower case) in any case.
bool HasSchemePrefix(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The leading decimal digits of |text| (none gives 0; what follows them is
// ignored). False when the number does not fit a port: cut to 16 bits, it
// would name another port than the one written.
bool ParsePort(const std::string& text, uint16_t* port) {
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 0xFFFF) return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

Url::Url() { Clear(); }

Url::Url(const std::string& url) {
  Clear();
  Parse(url);
}

Url::Url(const std::string& path_with_query, const std::string& host,
         uint16_t port)
    : host_(host), port_(port), secure_(port == 443) {
  set_full_path(path_with_query);
}

void Url::Clear() {
  host_.clear();
  port_ = DefaultPort(false);
  secure_ = false;
  path_.assign(1, '/');  // (a plain assign trips a false -Wrestrict in g++ 12 at -O2)
  query_.clear();
}

bool Url::Parse(const std::string& url) {
  Clear();
  size_t pos;
  bool secure;
  if (HasSchemePrefix(url, "http://")) {
    pos = 7;
    secure = false;
  } else if (HasSchemePrefix(url, "https://")) {
    pos = 8;
    secure = true;
  } else {
    return false;
  }

  // The authority ends where the path, the query or the fragment begins (a
  // backslash counts as "/", as browsers read it); user information before
  // its last "@" is not part of the host. Read only up to the first "/", a
  // page at "https://evil.example?.orvane.test/" or at
  // "https://x.orvane.test:1@evil.example/" would pass for a host of the
  // trusted domains while the browser loads it from another.
  size_t address_end = url.find_first_of("/?#\\", pos);
  if (address_end == std::string::npos) address_end = url.size();
  std::string address = url.substr(pos, address_end - pos);
  size_t at = address.rfind('@');
  if (at != std::string::npos) address.erase(0, at + 1);

  std::string host;
  uint16_t port = DefaultPort(secure);
  // An IPv6 literal keeps its brackets; its colons are not the port's.
  size_t colon;
  if (!address.empty() && address[0] == '[') {
    size_t close = address.find(']');
    if (close == std::string::npos ||
        (close + 1 < address.size() && address[close + 1] != ':')) {
      return false;
    }
    colon = close + 1 < address.size() ? close + 1 : std::string::npos;
  } else {
    colon = address.find(':');
  }
  if (colon != std::string::npos) {
    host = address.substr(0, colon);
    if (!ParsePort(address.substr(colon + 1), &port)) return false;
  } else {
    host = address;
  }

  host_ = host;
  port_ = port;
  secure_ = secure;
  // The fragment stays with the browser: it is neither path nor query.
  std::string rest = url.substr(address_end);
  size_t hash = rest.find('#');
  if (hash != std::string::npos) rest.erase(hash);
  set_full_path(rest);
  return !host_.empty();
}

std::string Url::url() const {
  std::string result = secure_ ? "https://" : "http://";
  result += host_;
  if (port_ != DefaultPort(secure_)) {
    result += ':';
    result += std::to_string(port_);
  }
  result += path_;
  result += query_;
  return result;
}

void Url::set_path(const std::string& path) {
  path_ = path.empty() ? "/" : path;
}

void Url::set_full_path(const std::string& path_with_query) {
  size_t question = path_with_query.find('?');
  if (question == std::string::npos) {
    set_path(path_with_query);
    query_.clear();
  } else {
    set_path(path_with_query.substr(0, question));
    query_ = path_with_query.substr(question);
  }
}

}  // namespace vesk_base
