// Where the proxy settings of this machine and of the user's browser live.
//
// The system settings come from the environment variables that command-line
// programs share: https_proxy, all_proxy (socks5 URLs only), http_proxy and
// no_proxy (the lower-case name first, then the upper-case one). They are
// handed over in the form of the system proxy configuration the detection
// reads: a proxy list "https=host:port socks=host:port host:port" and a
// bypass list separated by ';'.

#ifndef PLATFORM_PROXYSETTINGS_H_
#define PLATFORM_PROXYSETTINGS_H_

#include <string>

namespace platform {

struct SystemProxyConfig {
  bool auto_detect = false;
  std::string auto_config_url;
  std::string proxy;   // proxy list, empty for none
  std::string bypass;  // ';'-separated, empty for none
};

// Always succeeds on this platform (an empty environment means no proxy).
bool GetSystemProxyConfig(SystemProxyConfig* config);

// "host:port" of a proxy URL such as "http://user:pw@host:3128/": scheme,
// credentials and path removed. Empty when no host is left.
std::string ProxyHostPortFromUrl(const std::string& url);

// The folder that holds the browser's profiles.ini: $VESK_BROWSER_PROFILES
// when set, else ~/.mozilla/firefox. False when there is no home folder.
bool GetBrowserProfilesFolder(std::string* folder);

}  // namespace platform

#endif  // PLATFORM_PROXYSETTINGS_H_
