/*
 * Turns the proxy environment variables into a proxy list and a bypass list, and finds the folder
 * of the browser's profiles. Each proxy variable is cut down to its host and port and joins the
 * list in a fixed order: https, socks, then the entry without a prefix. The environment is read
 * anew on each call and nothing is cached, so no other thread may change it meanwhile.
 */
#include "platform/proxysettings.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

namespace {

// The first of the variables that is set and not empty.
std::string Env(const char* lower, const char* upper) {
  const char* v = std::getenv(lower);
  if (!v || !*v) v = std::getenv(upper);
  return v ? std::string(v) : std::string();
}

std::string Lower(std::string s) {
  // tolower is defined only for unsigned char values and EOF, so a negative char has to be
  // converted first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string ProxyHostPortFromUrl(const std::string& url) {
  std::string rest = Trim(url);
  size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  // The authority ends at the path.
  size_t slash = rest.find_first_of("/?#");
  // Cutting here first keeps an '@' in the path from being taken for the end of the credentials.
  if (slash != std::string::npos) rest = rest.substr(0, slash);
  // Credentials are not passed on (the proxy settings carry none).
  size_t at = rest.rfind('@');
  // The last '@' counts, so a password containing one is dropped whole: "me:p@q@box:1080" leaves
  // "box:1080".
  if (at != std::string::npos) rest = rest.substr(at + 1);
  return rest;
}

bool GetSystemProxyConfig(SystemProxyConfig* config) {
  *config = SystemProxyConfig();
  std::vector<std::string> entries;

  std::string https = Env("https_proxy", "HTTPS_PROXY");
  if (!https.empty()) {
    std::string hp = ProxyHostPortFromUrl(https);
    if (!hp.empty()) entries.push_back("https=" + hp);
  }

  std::string all = Env("all_proxy", "ALL_PROXY");
  std::string all_lower = Lower(Trim(all));
  // rfind at position 0 is a prefix test. An all_proxy with another scheme adds no entry.
  if (all_lower.rfind("socks5://", 0) == 0 ||
      all_lower.rfind("socks5h://", 0) == 0) {
    std::string hp = ProxyHostPortFromUrl(all);
    if (!hp.empty()) entries.push_back("socks=" + hp);
  }

  std::string http = Env("http_proxy", "HTTP_PROXY");
  if (!http.empty()) {
    std::string hp = ProxyHostPortFromUrl(http);
    if (!hp.empty()) entries.push_back(hp);
  }

  for (const std::string& e : entries) {
    if (!config->proxy.empty()) config->proxy += ' ';
    config->proxy += e;
  }

  // no_proxy separates its entries with commas; the bypass list with ';'.
  std::string no_proxy = Env("no_proxy", "NO_PROXY");
  std::replace(no_proxy.begin(), no_proxy.end(), ',', ';');
  config->bypass = no_proxy;
  return true;
}

bool GetBrowserProfilesFolder(std::string* folder) {
  const char* over = std::getenv("VESK_BROWSER_PROFILES");
  if (over && *over) {
    *folder = over;
    return true;
  }
  std::string home;
  const char* h = std::getenv("HOME");
  if (h && *h) {
    home = h;
  } else {
    passwd pw;
    passwd* result = nullptr;
    std::vector<char> buf(16384);
    // A user without an entry gives return value 0 with a null result, so both are checked.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 ||
        !result || !result->pw_dir || !*result->pw_dir)
      return false;
    // The strings of the entry live in buf, so the folder is copied before buf goes away.
    home = result->pw_dir;
  }
  // back() needs a non-empty string, which both branches above ensure.
  if (home.back() != '/') home += '/';
  *folder = home + ".mozilla/firefox";
  return true;
}

}  // namespace platform
