// Finds the proxy the user's browser would use for a URL: from the browser
// profile's preferences or from the system's proxy settings, with the proxy
// list and bypass list rules those settings are written in.

#ifndef VESK_BASE_PROXYDETECT_H_
#define VESK_BASE_PROXYDETECT_H_

#include <cstddef>
#include <map>
#include <string>

#include "vesk/base/pathname.h"
#include "vesk/base/proxyinfo.h"
#include "vesk/base/url.h"

namespace vesk_base {

enum UserAgent {
  UA_FIREFOX = 0,
  UA_INTERNETEXPLORER = 1,
  UA_OTHER = 2,
  UA_UNKNOWN = 3,
};

// Browser preferences by name (without their common prefix).
typedef std::map<std::string, std::string> StringMap;

// The browser named by |agent|; null is UA_OTHER, an empty text UA_UNKNOWN.
UserAgent GetAgent(const char* agent);

// Fills |proxy| with what the browser named by |agent| uses for |url|.
// False when its settings could not be read. |long_operation| is not used.
bool GetProxySettingsForUrl(const std::string& agent, const std::string& url,
                            ProxyInfo* proxy, bool long_operation);

// The sources.
bool GetFirefoxProxySettings(const std::string& url, ProxyInfo* proxy);
// The system's proxy settings (the platform layer's provider).
bool GetIeProxySettings(const std::string& url, ProxyInfo* proxy);
// Automatic discovery and proxy scripts are not run on this platform (they
// would run downloaded code): logs "No proxy detected for " + URL, leaves
// |proxy| as it is and returns true.
bool WinHttpAutoDetectProxyForUrl(const std::string& agent,
                                  const std::string& url, ProxyInfo* proxy);

// Reads a proxy list ("host:port", "scheme=host:port", separated by blanks,
// ';' or tabs) into |proxy|, keeping the first entry of the best kind. True
// when a proxy was found.
bool ParseProxy(const std::string& saddress, ProxyInfo* proxy);

// True when |url| matches an entry of the bypass list |proxy_list|, whose
// entries are separated by |sep|.
bool ProxyListMatch(const Url& url, const std::string& proxy_list, char sep);
// One bypass entry: "host:port", "a.b.c.d[/bits]", ".domain" or a pattern
// with '*'.
bool ProxyItemMatch(const Url& url, const std::string& item);

// Reads the preference lines of |filename| whose names start with |prefix|
// into |settings| (names without the prefix). False when the file cannot be
// opened.
bool ReadFirefoxPrefs(const Pathname& filename, const char* prefix,
                      StringMap* settings);
// The default profile folder listed in the browser's profiles.ini.
bool GetDefaultFirefoxProfile(Pathname* profile_path);
// True when the registered handler of http URLs is that browser.
bool IsDefaultBrowserFirefox();

}  // namespace vesk_base

#endif  // VESK_BASE_PROXYDETECT_H_
