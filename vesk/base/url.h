// An http or https URL split into host, port, path and query.

#ifndef VESK_BASE_URL_H_
#define VESK_BASE_URL_H_

#include <cstdint>
#include <string>

namespace vesk_base {

class Url {
 public:
  // host empty, port 80, not secure, path "/", query empty.
  Url();
  explicit Url(const std::string& url);
  // |host| and |port| as given, secure exactly when |port| is 443; path and
  // query are split from |path_with_query| at its first "?".
  Url(const std::string& path_with_query, const std::string& host,
      uint16_t port);

  // Parses "http://" or "https://" (any case), the address up to the first
  // "/", "?", "#" or backslash, without any user information up to its last
  // "@", as host with an optional ":port" (an IPv6 literal stays in its
  // brackets), then path and query (a fragment is dropped). Anything else -
  // another scheme, a port that is not a number of 0-65535 - clears the
  // record and returns false; false also when the host is empty.
  bool Parse(const std::string& url);

  // Scheme, host, ":port" only when it differs from the scheme's default,
  // path and query.
  std::string url() const;

  // A parsed URL names a host.
  bool valid() const { return !host_.empty(); }

  const std::string& host() const { return host_; }
  void set_host(const std::string& host) { host_ = host; }
  uint16_t port() const { return port_; }
  void set_port(uint16_t port) { port_ = port; }
  bool secure() const { return secure_; }
  void set_secure(bool secure) { secure_ = secure; }
  // "/" when the URL has none.
  const std::string& path() const { return path_; }
  void set_path(const std::string& path);
  // With its leading "?", or empty.
  const std::string& query() const { return query_; }
  void set_query(const std::string& query) { query_ = query; }

  // Path followed by query.
  std::string full_path() const { return path_ + query_; }
  // Splits |path_with_query| into path and query.
  void set_full_path(const std::string& path_with_query);

  static uint16_t DefaultPort(bool secure) { return secure ? 443 : 80; }

 private:
  void Clear();

  std::string host_;
  std::string path_;
  std::string query_;
  uint16_t port_;
  bool secure_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_URL_H_
