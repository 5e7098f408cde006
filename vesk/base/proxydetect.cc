/*
 * Turns browser and system settings into a ProxyInfo for one URL. GetProxySettingsForUrl picks a
 * source from the agent text: the Firefox path goes from profiles.ini to prefs.js to a StringMap
 * and then to the proxy, while the other path takes the platform's configuration and hands its
 * proxy list to ParseProxy. Both consult ProxyListMatch before filling in a manual proxy, so a
 * bypassed URL keeps the type the caller passed in. A true result means that settings were read,
 * not that a proxy was found; the type tells that. No state is kept between calls.
 */
#include "vesk/base/proxydetect.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "platform/proxysettings.h"
#include "vesk/base/ipaddress.h"
#include "vesk/base/logging.h"
#include "vesk/base/regkey.h"
#include "vesk/base/stringencode.h"
#include "vesk/base/stringops.h"

namespace vesk_base {

namespace {

const char kFirefoxPattern[] = "Firefox";
const char kInternetExplorerPattern[] = "MSIE";

// Longest preference line read, and the longest proxy entry.
const size_t kMaxLineLength = 1024;
// Longest bypass entry.
const size_t kMaxItemLength = 256;

// Order of preference among the entries of a proxy list: SOCKS5 beats HTTPS, which beats an entry
// of unknown kind, and PROXY_TYPE_NONE loses to them all. ParseProxy compares these ranks rather
// than the enum values, so the order of the enumerators does not matter.
int ProxyRank(ProxyType type) {
  switch (type) {
    case PROXY_TYPE_NONE:
      return 0;
    case PROXY_TYPE_UNKNOWN:
      return 1;
    case PROXY_TYPE_HTTPS:
      return 2;
    case PROXY_TYPE_SOCKS5:
      return 3;
  }
  return 0;
}

// Reads a line without its line end; false at the end of the file.
bool ReadLine(std::istream& in, std::string* line) {
  if (!std::getline(in, *line)) return false;
  // The files are opened in binary mode, so a CRLF line still carries its '\r' here; left in, it
  // would become part of a Path= folder name.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A port from the preferences: a decimal number of 0-65535, else 0. The
// design reads the value as atoi does and hands the number on; a number
// outside the port range (70000, -1) would then wrap to some other port and
// send the connection to it. Such a value is taken as no port, with a
// warning that names the preference, as the proxy list's own ports are.
int PrefPort(const StringMap& prefs, const std::string& name) {
  StringMap::const_iterator it = prefs.find(name);
  if (it == prefs.end()) return 0;
  errno = 0;
  char* end = nullptr;
  long port = std::strtol(it->second.c_str(), &end, 10);
  if (errno != 0 || port < 0 || port > 65535) {
    LOG(LS_WARNING) << "Proxy preference " << name << " is not a port ["
                    << it->second << "]";
    return 0;
  }
  return static_cast<int>(port);
}

std::string Pref(const StringMap& prefs, const std::string& name,
                 const std::string& def = std::string()) {
  StringMap::const_iterator it = prefs.find(name);
  return it == prefs.end() ? def : it->second;
}

}  // namespace

UserAgent GetAgent(const char* agent) {
  if (!agent) return UA_OTHER;
  if (!*agent) return UA_UNKNOWN;
  if (std::strstr(agent, kFirefoxPattern)) return UA_FIREFOX;
  if (std::strstr(agent, kInternetExplorerPattern)) return UA_INTERNETEXPLORER;
  return UA_OTHER;
}

bool ProxyItemMatch(const Url& url, const std::string& entry) {
  std::string item = entry;

  // "host:port" needs the port first.
  size_t colon = item.find(':');
  if (colon != std::string::npos) {
    long port = std::atol(item.c_str() + colon + 1);
    if (static_cast<long>(url.port()) != port) return false;
    item.resize(colon);
  }

  // "a.b.c.d" or "a.b.c.d/bits" matches literal IPv4 hosts only: names are
  // never looked up for this.
  int a, b, c, d, bits = 32;
  int n = std::sscanf(item.c_str(), "%d.%d.%d.%d/%d", &a, &b, &c, &d, &bits);
  if (n >= 4) {
    if (bits < 0) bits = 0;
    if (bits > 32) bits = 32;
    IPAddress host;
    if (!IPFromString(url.host(), &host) || host.family() != kAfInet)
      return false;
    uint32_t ip = (static_cast<uint32_t>(a & 0xFF) << 24) |
                  (static_cast<uint32_t>(b & 0xFF) << 16) |
                  (static_cast<uint32_t>(c & 0xFF) << 8) |
                  static_cast<uint32_t>(d & 0xFF);
    uint32_t mask = bits == 0 ? 0 : ~0u << (32 - bits);
    return (host.HostOrderV4() & mask) == (ip & mask);
  }

  // ".domain" matches names below it, never the domain itself.
  if (!item.empty() && item[0] == '.') {
    const std::string& host = url.host();
    // The host must be strictly longer, which also keeps the subtraction from wrapping. With
    // ".example.com" (12 characters), "example.com" is too short, and the last 12 of
    // "badexample.com" are "dexample.com", which lacks the dot.
    return host.size() > item.size() &&
           EqualsNoCase(host.substr(host.size() - item.size()), item);
  }

  return string_match(url.host(), item);
}

bool ProxyListMatch(const Url& url, const std::string& proxy_list, char sep) {
  size_t start = 0;
  // start may equal the size, after a trailing separator or for an empty list; substr then gives
  // an empty item, which is skipped below, and the next start lies past the end.
  while (start <= proxy_list.size()) {
    size_t end = proxy_list.find(sep, start);
    if (end == std::string::npos) end = proxy_list.size();
    std::string item = string_trim(proxy_list.substr(start, end - start));
    if (!item.empty() && item.size() < kMaxItemLength &&
        ProxyItemMatch(url, item))
      return true;
    start = end + 1;
  }
  return false;
}

bool ParseProxy(const std::string& saddress, ProxyInfo* proxy) {
  static const char kSeparators[] = " ;\t";
  size_t pos = 0;
  while (pos < saddress.size()) {
    pos = saddress.find_first_not_of(kSeparators, pos);
    if (pos == std::string::npos) break;
    size_t end = saddress.find_first_of(kSeparators, pos);
    if (end == std::string::npos) end = saddress.size();
    const size_t len = end - pos;

    if (len >= kMaxLineLength) {
      LOG(LS_WARNING) << "Proxy address too long [" << saddress.substr(pos)
                      << "]";
      pos = end;
      continue;
    }
    std::string entry = saddress.substr(pos, len);
    pos = end;

    size_t colon = entry.find(':');
    if (colon == std::string::npos) {
      LOG(LS_WARNING) << "Proxy address without port [" << entry << "]";
      continue;
    }
    std::string address = entry.substr(0, colon);
    const char* port_text = entry.c_str() + colon + 1;
    char* port_end = nullptr;
    errno = 0;
    long port = std::strtol(port_text, &port_end, 0);
    // Trailing characters make the entry useless, as the design has it. The
    // design keeps any other number as its low 16 bits, and an empty port
    // as 0; a number that is no port (it would wrap to some other port) and
    // a missing one are refused here in the same way as trailing text.
    if (*port_end != '\0' || port_end == port_text || errno != 0 ||
        port < 0 || port > 65535) {
      LOG(LS_WARNING) << "Proxy address with invalid port [" << address
                      << "]";
      continue;
    }

    ProxyType type = PROXY_TYPE_UNKNOWN;
    std::string host = address;
    size_t equals = address.find('=');
    if (equals != std::string::npos) {
      std::string scheme = address.substr(0, equals);
      host = address.substr(equals + 1);
      if (EqualsNoCase(scheme, "socks")) {
        type = PROXY_TYPE_SOCKS5;
      } else if (EqualsNoCase(scheme, "https")) {
        type = PROXY_TYPE_HTTPS;
      } else {
        LOG(LS_WARNING) << "Proxy address with unknown protocol [" << scheme
                        << "]";
      }
    }

    // Strictly greater keeps the first of equal entries: in "https=h:443 HTTPS=g:444" the second
    // has rank 2 against 2 and is dropped. The comparison starts from the type the caller passed
    // in, so a proxy already set there is replaced only by a better kind.
    if (ProxyRank(type) > ProxyRank(proxy->type)) {
      proxy->type = type;
      proxy->address.SetIP(host);
      proxy->address.SetPort(static_cast<int>(port));
    }
  }
  return proxy->type != PROXY_TYPE_NONE;
}

bool ReadFirefoxPrefs(const Pathname& filename, const char* prefix,
                      StringMap* settings) {
  std::ifstream in(filename.pathname(), std::ios::in | std::ios::binary);
  if (!in) {
    LOG(LS_ERROR) << "Failed to open file: " << filename.pathname();
    return false;
  }

  const size_t prefix_len = std::strlen(prefix);
  std::string line;
  while (ReadLine(in, &line)) {
    if (line.empty() || line.size() > kMaxLineLength) continue;
    if (line[0] == '#' || line.compare(0, 2, "/*") == 0 ||
        line.compare(0, 2, " *") == 0)
      continue;

    char buffer[kMaxLineLength];
    std::strncpy(buffer, line.c_str(), sizeof(buffer) - 1);
    buffer[sizeof(buffer) - 1] = '\0';

    int nstart = 0, nend = 0, vstart = 0, vend = 0, done = 0;
    // %n stores the offset reached and consumes nothing, so the fields are cut from the buffer by
    // position. For user_pref("network.proxy.type", 1); the offsets are 11 and 29 for the name, 32
    // and 33 for the value, and 35 at the end. An offset the scan does not reach stays 0; done is
    // set only after the closing ");" has matched, so a line cut short is reported, not stored.
    std::sscanf(buffer, "user_pref(\"%n%*[^\"]%n\", %n%*[^)]%n);%n", &nstart,
                &nend, &vstart, &vend, &done);
    if (vend == 0 || done == 0) {
      LOG_F(LS_WARNING) << "Unparsed pref [" << buffer << "]";
      continue;
    }

    std::string name(buffer + nstart, nend - nstart);
    std::string value(buffer + vstart, vend - vstart);
    // Only the outer quotes go; numbers and booleans have none. A value of "" becomes empty here
    // and is then not stored, so Pref returns its default for it.
    if (value.size() >= 2 && value[0] == '"')
      value = value.substr(1, value.size() - 2);

    if (name.compare(0, prefix_len, prefix) == 0 && !value.empty())
      (*settings)[name.substr(prefix_len)] = value;
  }
  return true;
}

bool GetDefaultFirefoxProfile(Pathname* profile_path) {
  std::string folder;
  if (!platform::GetBrowserProfilesFolder(&folder)) {
    LOG(LS_ERROR) << "SHGetFolderPath failed";
    return false;
  }
  Pathname path;
  path.SetFolder(folder);
  path.SetFilename("profiles.ini");

  std::ifstream in(path.pathname(), std::ios::in | std::ios::binary);
  if (!in) return false;

  Pathname candidate;
  bool relative = true;
  std::string line;
  while (ReadLine(in, &line)) {
    if (line.empty()) continue;
    // Keys count in file order within a section: IsRelative must precede Path, which uses it, and
    // Default must follow Path, as it needs a candidate. Each header drops the previous candidate,
    // so without a Default the last section decides, and a last section without a Path leaves
    // none.
    if (line[0] == '[') {
      relative = true;
      candidate.clear();
    } else if (line.compare(0, 11, "IsRelative=") == 0 && line.size() > 11) {
      relative = line[11] != '0';
    } else if (line.compare(0, 5, "Path=") == 0 && line.size() > 5) {
      if (relative) {
        candidate = path;
        candidate.SetFilename(std::string());
      } else {
        candidate.clear();
      }
      candidate.AppendFolder(line.substr(5));
    } else if (line.compare(0, 8, "Default=") == 0 && line.size() > 8) {
      if (line[8] != '0' && !candidate.empty()) break;
    }
  }
  if (candidate.empty()) return false;
  *profile_path = candidate;
  return true;
}

bool IsDefaultBrowserFirefox() {
  RegKey key;
  if (!HResultSucceeded(
          key.Open(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", KEY_READ)))
    return false;
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0, type = 0;
  if (!HResultSucceeded(key.GetValue(u"", &data, &size, &type)) ||
      type != REG_SZ || !data)
    return false;
  std::string command = Lower(ToUtf8(
      reinterpret_cast<const char16_t*>(data.get()), size / sizeof(char16_t)));
  return command.find("firefox.exe") != std::string::npos;
}

bool GetFirefoxProxySettings(const std::string& url, ProxyInfo* proxy) {
  Url purl(url);
  Pathname path;
  if (!GetDefaultFirefoxProfile(&path)) return false;
  path.SetFilename("prefs.js");

  StringMap settings;
  if (!ReadFirefoxPrefs(path, "network.proxy.", &settings)) return false;

  proxy->bypass_list = Pref(settings, "no_proxies_on", "localhost, 127.0.0.1");
  const std::string type = Pref(settings, "type");
  if (type == "1") {
    // Manual settings.
    if (ProxyListMatch(purl, proxy->bypass_list, ',')) return true;
    // The first branch that applies wins: the shared proxy, then SOCKS, then ssl, then http. A
    // missing or refused port becomes 0 while the host is still set.
    if (Pref(settings, "share_proxy_settings") == "true") {
      proxy->type = PROXY_TYPE_UNKNOWN;
      proxy->address.SetIP(Pref(settings, "http"));
      proxy->address.SetPort(PrefPort(settings, "http_port"));
    } else if (!Pref(settings, "socks").empty()) {
      proxy->type = PROXY_TYPE_SOCKS5;
      proxy->address.SetIP(Pref(settings, "socks"));
      proxy->address.SetPort(PrefPort(settings, "socks_port"));
    } else if (!Pref(settings, "ssl").empty()) {
      proxy->type = PROXY_TYPE_HTTPS;
      proxy->address.SetIP(Pref(settings, "ssl"));
      proxy->address.SetPort(PrefPort(settings, "ssl_port"));
    } else if (!Pref(settings, "http").empty()) {
      proxy->type = PROXY_TYPE_HTTPS;
      proxy->address.SetIP(Pref(settings, "http"));
      proxy->address.SetPort(PrefPort(settings, "http_port"));
    }
  } else if (type == "2") {
    proxy->autoconfig_url = Pref(settings, "autoconfig_url");
  } else if (type == "4") {
    proxy->autodetect = true;
  }
  return true;
}

bool GetIeProxySettings(const std::string& url, ProxyInfo* proxy) {
  platform::SystemProxyConfig config;
  if (!platform::GetSystemProxyConfig(&config)) return false;

  Url purl(url);
  if (config.auto_detect) proxy->autodetect = true;
  if (!config.auto_config_url.empty())
    proxy->autoconfig_url = config.auto_config_url;
  // The bypass list goes in first because the match on the next line reads it from |proxy|; system
  // entries are separated by ';', the browser's by ','. A proxy list without a usable entry leaves
  // the type alone, and the call still returns true.
  if (!config.bypass.empty()) proxy->bypass_list = config.bypass;
  if (!config.proxy.empty() && !ProxyListMatch(purl, proxy->bypass_list, ';'))
    ParseProxy(config.proxy, proxy);
  return true;
}

bool WinHttpAutoDetectProxyForUrl(const std::string& /*agent*/,
                                  const std::string& url,
                                  ProxyInfo* /*proxy*/) {
  // Discovery would fetch a proxy script from the network and run it; that
  // is not done here, which is the same as finding nothing.
  LOG(LS_INFO) << "No proxy detected for " << url;
  return true;
}

bool GetProxySettingsForUrl(const std::string& agent, const std::string& url,
                            ProxyInfo* proxy, bool /*long_operation*/) {
  bool result;
  switch (GetAgent(agent.c_str())) {
    case UA_FIREFOX:
      result = GetFirefoxProxySettings(url, proxy);
      break;
    case UA_UNKNOWN:
      result = IsDefaultBrowserFirefox() ? GetFirefoxProxySettings(url, proxy)
                                         : GetIeProxySettings(url, proxy);
      break;
    case UA_INTERNETEXPLORER:
    case UA_OTHER:
    default:
      result = GetIeProxySettings(url, proxy);
      break;
  }

  // System settings may name a proxy list and also ask for discovery; the type found by ParseProxy
  // then survives, since the discovery call changes nothing in |proxy|.
  if (result && (proxy->autodetect || !proxy->autoconfig_url.empty())) {
    result = WinHttpAutoDetectProxyForUrl(agent, url, proxy);
    if (!result) proxy->type = PROXY_TYPE_NONE;
  }
  return result;
}

}  // namespace vesk_base
