/*
 * Checks proxy detection against made-up inputs: parser and matcher cases are tables run in a
 * loop, while the cases for browser and system settings build small profile folders and set
 * environment variables, then read the result out of a fresh ProxyInfo. ScratchDir and
 * ScopedEnvSet undo their changes in their destructors, so tests and loop rounds stay independent,
 * also when an assertion leaves a test early. Log text is checked along with results, since
 * refused input shows up as a warning with set wording. DefaultBrowserTest adds a registered http
 * handler to exercise the choice between the sources.
 */
#include "vesk/base/proxydetect.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/regkey.h"
#include "vesk/base/socketadapters_testutil.h"

namespace vesk_base {
namespace {

namespace fs = std::filesystem;
using testing_util::LogCapture;

// Sets (or, with null, removes) environment variables for one test.
class ScopedEnvSet {
 public:
  ~ScopedEnvSet() {
    // Walking backwards matters when a name was set twice. With http_proxy first removed and then
    // set by a test, saved_ holds the machine's value and then "absent"; undoing the last one
    // first ends on the machine's value.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second.first)
        setenv(it->first.c_str(), it->second.second.c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  void Set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv runs, as the pointer from getenv may be invalid after
    // it. The flag keeps an unset variable apart from an empty one, so that the destructor can
    // remove it instead of leaving it empty.
    saved_.push_back({name, {old != nullptr, old ? old : ""}});
    if (value)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/vesk-proxydetect-XXXXXX";
    const char* made = mkdtemp(tmpl);
    path_ = made ? made : "";
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& rel, const std::string& content) {
    fs::path p = fs::path(path_) / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the content is in the
    // file before the caller reads it. Truncation lets a test replace a file written earlier, and
    // binary mode keeps "\r\n" as given.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    return p.string();
  }

 private:
  std::string path_;
};

TEST(ProxyDetectTest, AgentKinds) {
  EXPECT_EQ(UA_OTHER, GetAgent(nullptr));
  EXPECT_EQ(UA_UNKNOWN, GetAgent(""));
  EXPECT_EQ(UA_FIREFOX, GetAgent("Mozilla/5.0 Gecko Firefox/3.6"));
  // The first name is tested first.
  EXPECT_EQ(UA_FIREFOX, GetAgent("Firefox MSIE"));
  EXPECT_EQ(UA_INTERNETEXPLORER, GetAgent("Mozilla/4.0 (compatible; MSIE 8.0)"));
  EXPECT_EQ(UA_OTHER, GetAgent("firefox msie"));  // names are case-sensitive
}

// Each row gives a list and the entry that must win. Port numbers follow strtol with base 0: 0x50
// is 80, 010 is 8, and 08 stops at the 8 and is refused. An unknown scheme such as http= still
// counts as a plain entry, so "http=proxy:80;https=proxy:443" logs a warning for the first and
// then takes the second, which ranks higher.
TEST(ProxyDetectTest, ParseProxyKeepsTheFirstEntryOfTheBestKind) {
  // With ":1" added the entry has 1026 characters, more than the 1023 that ParseProxy accepts, and
  // the parser must go on to ok:2.
  const std::string long_entry(1024, 'x');
  struct Case {
    std::string text;
    ProxyType type;
    std::string host;
    int port;
    const char* warning;
  } cases[] = {
      {"http=proxy:80;https=proxy:443", PROXY_TYPE_HTTPS, "proxy", 443,
       "Proxy address with unknown protocol [http]"},
      {"socks=s:1080 https=h:443", PROXY_TYPE_SOCKS5, "s", 1080, nullptr},
      {"https=h:443 SOCKS=s:1080", PROXY_TYPE_SOCKS5, "s", 1080, nullptr},
      {"https=h:443 HTTPS=g:444", PROXY_TYPE_HTTPS, "h", 443, nullptr},
      {"a:1 b:2", PROXY_TYPE_UNKNOWN, "a", 1, nullptr},
      {"proxy:0x50", PROXY_TYPE_UNKNOWN, "proxy", 80, nullptr},
      {"proxy:010", PROXY_TYPE_UNKNOWN, "proxy", 8, nullptr},
      {"proxy:08", PROXY_TYPE_NONE, "", 0,
       "Proxy address with invalid port [proxy]"},
      {"proxy:80x ok:1", PROXY_TYPE_UNKNOWN, "ok", 1,
       "Proxy address with invalid port [proxy]"},
      {"big:70000", PROXY_TYPE_NONE, "", 0,
       "Proxy address with invalid port [big]"},
      {"neg:-1", PROXY_TYPE_NONE, "", 0, "Proxy address with invalid port [neg]"},
      {"empty:", PROXY_TYPE_NONE, "", 0,
       "Proxy address with invalid port [empty]"},
      {"proxy", PROXY_TYPE_NONE, "", 0, "Proxy address without port [proxy]"},
      {" \t;;  ;", PROXY_TYPE_NONE, "", 0, nullptr},
      {long_entry + ":1 ok:2", PROXY_TYPE_UNKNOWN, "ok", 2,
       "Proxy address too long [xxxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    LogCapture log(LS_WARNING);
    // A fresh object for each row matters, because ParseProxy replaces a type only with a better
    // one: a SOCKS5 left from an earlier row would win over everything after it.
    ProxyInfo proxy;
    EXPECT_EQ(c.type != PROXY_TYPE_NONE, ParseProxy(c.text, &proxy));
    EXPECT_EQ(c.type, proxy.type);
    if (c.type != PROXY_TYPE_NONE) {
      EXPECT_EQ(c.host, proxy.address.hostname());
      EXPECT_EQ(c.port, proxy.address.port());
    }
    if (c.warning) {
      EXPECT_TRUE(log.Contains(c.warning)) << log.text();
    } else {
      EXPECT_EQ("", log.text());
    }
  }
}

TEST(ProxyDetectTest, BypassListMatching) {
  const std::string long_entry(256, 'a');
  struct Case {
    const char* url;
    std::string list;
    char sep;
    bool match;
  } cases[] = {
      {"http://www.example.com/", "*.example.com", ';', true},
      {"http://WWW.Example.COM/", "www.example.com", ';', true},
      {"http://example.com/", "*example.com", ';', true},
      {"http://example.com/", ".example.com", ';', false},
      {"http://a.example.com/", ".EXAMPLE.com", ';', true},
      {"http://badexample.com/", ".example.com", ';', false},
      {"http://10.1.2.3/", "10.0.0.0/8", ';', true},
      {"http://11.1.2.3/", "10.0.0.0/8", ';', false},
      {"http://ten.example/", "10.0.0.0/8", ';', false},
      {"http://10.1.2.3/", "10.1.2.3", ';', true},
      {"http://10.1.2.4/", "10.1.2.3", ';', false},
      {"http://10.1.2.4/", "10.1.2.3/40", ';', false},  // bits capped at 32
      {"http://1.2.3.4/", "0.0.0.0/0", ';', true},
      {"http://host:8080/", "host:8080", ';', true},
      {"http://host/", "host:8080", ';', false},
      {"https://10.1.2.3/", "10.0.0.0/8:443", ';', true},
      {"http://127.0.0.1/", "localhost, 127.0.0.1", ',', true},
      {"http://localhost/", "  localhost  ;other", ';', true},
      {"http://localhost/", "localhost, 127.0.0.1", ';', false},
      {"http://other/", "a b other", ' ', true},
      {"http://aaaa/", long_entry + ";x", ';', false},
      {"http://aaaa/", "a*", ';', true},
      {"http://anything/", "", ';', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " in " + c.list.substr(0, 40));
    EXPECT_EQ(c.match, ProxyListMatch(Url(c.url), c.list, c.sep));
  }
}

// The file mixes lines that are kept, skipped in silence and reported. The comment forms and the
// line over 1024 characters are skipped without a word; "broken" lacks its semicolon and "notuser"
// has another function name, so both are reported as unparsed.
TEST(ProxyDetectTest, ReadFirefoxPrefsLines) {
  ScratchDir dir;
  std::string path = dir.Write(
      "prefs.js",
      "# comment\n"
      "/* block comment start\n"
      " * user_pref(\"network.proxy.hidden\", 1);\n"
      "\n"
      "user_pref(\"network.proxy.type\", 1);\r\n"
      "user_pref(\"network.proxy.http\", \"proxy.test\");\n"
      "user_pref(\"network.proxy.http\", \"later.test\");\n"
      "user_pref(\"network.proxy.empty\", \"\");\n"
      "user_pref(\"network.proxy.q\", \"\"\"\");\n"
      "user_pref(\"browser.other\", \"x\");\n"
      "user_pref(\"network.proxy.broken\", 1)\n"
      "pref(\"network.proxy.notuser\", 2);\n"
      "user_pref(\"network.proxy.long\", \"" +
          std::string(1100, 'z') + "\");\n");
  LogCapture log(LS_WARNING);
  StringMap prefs;
  ASSERT_TRUE(ReadFirefoxPrefs(Pathname(path), "network.proxy.", &prefs));
  // Several rules show here: the later http line wins, an empty value is not stored, and q loses
  // only its outer quotes, so four quote characters leave two. browser.other fails the prefix
  // test, and type arrives as "1" although its line ends in "\r\n".
  StringMap expected = {{"type", "1"}, {"http", "later.test"}, {"q", "\"\""}};
  EXPECT_EQ(expected, prefs);
  EXPECT_TRUE(log.Contains(
      "vesk_base::ReadFirefoxPrefs: Unparsed pref [user_pref(\"network.proxy."
      "broken\", 1)]"));
  EXPECT_TRUE(log.Contains("Unparsed pref [pref(\"network.proxy.notuser\""));
  EXPECT_FALSE(log.Contains("zzzz"));

  LogCapture errors(LS_ERROR);
  EXPECT_FALSE(ReadFirefoxPrefs(Pathname(dir.path() + "/missing.js"),
                                "network.proxy.", &prefs));
  EXPECT_TRUE(errors.Contains("Failed to open file: " + dir.path() +
                              "/missing.js"));
}

// Profile selection depends on the order in the file. The first section with a nonzero Default
// after its Path ends the search; otherwise the last section is the answer, provided it has a
// Path. That is why the trailing [Install] section yields no profile at all.
TEST(ProxyDetectTest, DefaultProfileFromProfilesIni) {
  struct Case {
    const char* name;
    std::string ini;
    std::string profile;  // relative to the profiles folder unless absolute
  } cases[] = {
      {"default wins",
       "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=a\n"
       "IsRelative=1\nPath=Profiles/a.one\nDefault=1\n\n[Profile1]\n"
       "Name=b\nIsRelative=1\nPath=Profiles/b.two\n",
       "Profiles/a.one/"},
      {"no default: the last one",
       "[Profile0]\nPath=Profiles/a.one\n[Profile1]\nPath=Profiles/b.two\n",
       "Profiles/b.two/"},
      {"Default=0 does not stop",
       "[Profile0]\nPath=p0\nDefault=0\n[Profile1]\nPath=p1\n", "p1/"},
      {"absolute path", "[Profile0]\nIsRelative=0\nPath=/abs/profile\nDefault=1\n",
       "/abs/profile/"},
      {"new section clears the candidate",
       "[Profile0]\nPath=p0\n[Install]\nLocked=1\n", ""},
      {"no profiles", "[General]\nStartWithLastProfile=1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ScopedEnvSet env;
    env.Set("VESK_BROWSER_PROFILES", dir.path().c_str());
    dir.Write("profiles.ini", c.ini);
    Pathname profile;
    bool found = GetDefaultFirefoxProfile(&profile);
    EXPECT_EQ(!c.profile.empty(), found);
    if (found) {
      std::string want =
          c.profile[0] == '/' ? c.profile : dir.path() + "/" + c.profile;
      EXPECT_EQ(want, profile.pathname());
    }
  }
  ScratchDir empty;
  ScopedEnvSet env;
  env.Set("VESK_BROWSER_PROFILES", empty.path().c_str());
  Pathname profile;
  EXPECT_FALSE(GetDefaultFirefoxProfile(&profile));  // no profiles.ini
}

// Covers the type preference: 1 is manual, 2 a script URL, 4 discovery, and 0 leaves the proxy
// unset even with an http host present. Manual rows give competing hosts to pin the order shared,
// socks, ssl, http. A port of 70000 becomes 0 while the host is kept, and the bypassed row is read
// successfully yet has no proxy.
TEST(ProxyDetectTest, FirefoxSettingsByType) {
  struct Case {
    const char* name;
    std::string prefs;
    const char* url;
    ProxyType type;
    std::string host;
    int port;
    std::string bypass;
    std::string autoconfig;
    bool autodetect;
  } cases[] = {
      {"manual socks",
       "user_pref(\"network.proxy.type\", 1);\n"
       "user_pref(\"network.proxy.socks\", \"s.test\");\n"
       "user_pref(\"network.proxy.socks_port\", 1080);\n"
       "user_pref(\"network.proxy.http\", \"h.test\");\n",
       "http://dest.test/", PROXY_TYPE_SOCKS5, "s.test", 1080,
       "localhost, 127.0.0.1", "", false},
      {"manual shared",
       "user_pref(\"network.proxy.type\", 1);\n"
       "user_pref(\"network.proxy.share_proxy_settings\", true);\n"
       "user_pref(\"network.proxy.socks\", \"s.test\");\n"
       "user_pref(\"network.proxy.http\", \"h.test\");\n"
       "user_pref(\"network.proxy.http_port\", 3128);\n",
       "http://dest.test/", PROXY_TYPE_UNKNOWN, "h.test", 3128,
       "localhost, 127.0.0.1", "", false},
      {"manual ssl before http",
       "user_pref(\"network.proxy.type\", 1);\n"
       "user_pref(\"network.proxy.ssl\", \"t.test\");\n"
       "user_pref(\"network.proxy.ssl_port\", 443);\n"
       "user_pref(\"network.proxy.http\", \"h.test\");\n",
       "http://dest.test/", PROXY_TYPE_HTTPS, "t.test", 443,
       "localhost, 127.0.0.1", "", false},
      {"manual http, port absent",
       "user_pref(\"network.proxy.type\", 1);\n"
       "user_pref(\"network.proxy.http\", \"h.test\");\n",
       "http://dest.test/", PROXY_TYPE_HTTPS, "h.test", 0,
       "localhost, 127.0.0.1", "", false},
      {"manual http, port out of range is no port",
       "user_pref(\"network.proxy.type\", 1);\n"
       "user_pref(\"network.proxy.http\", \"h.test\");\n"
       "user_pref(\"network.proxy.http_port\", 70000);\n",
       "http://dest.test/", PROXY_TYPE_HTTPS, "h.test", 0,
       "localhost, 127.0.0.1", "", false},
      {"manual, bypassed",
       "user_pref(\"network.proxy.type\", 1);\n"
       "user_pref(\"network.proxy.no_proxies_on\", \"*.corp, dest.test\");\n"
       "user_pref(\"network.proxy.http\", \"h.test\");\n",
       "http://dest.test/", PROXY_TYPE_NONE, "", 0, "*.corp, dest.test", "",
       false},
      {"script",
       "user_pref(\"network.proxy.type\", 2);\n"
       "user_pref(\"network.proxy.autoconfig_url\", \"http://wpad.test/p.pac\");\n",
       "http://dest.test/", PROXY_TYPE_NONE, "", 0, "localhost, 127.0.0.1",
       "http://wpad.test/p.pac", false},
      {"discovery", "user_pref(\"network.proxy.type\", 4);\n",
       "http://dest.test/", PROXY_TYPE_NONE, "", 0, "localhost, 127.0.0.1", "",
       true},
      {"direct", "user_pref(\"network.proxy.type\", 0);\n"
       "user_pref(\"network.proxy.http\", \"h.test\");\n",
       "http://dest.test/", PROXY_TYPE_NONE, "", 0, "localhost, 127.0.0.1", "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ScopedEnvSet env;
    env.Set("VESK_BROWSER_PROFILES", dir.path().c_str());
    dir.Write("profiles.ini", "[Profile0]\nIsRelative=1\nPath=p.default\n");
    dir.Write("p.default/prefs.js", c.prefs);
    ProxyInfo proxy;
    ASSERT_TRUE(GetFirefoxProxySettings(c.url, &proxy));
    EXPECT_EQ(c.type, proxy.type);
    if (c.type != PROXY_TYPE_NONE) {
      EXPECT_EQ(c.host, proxy.address.hostname());
      EXPECT_EQ(c.port, proxy.address.port());
    }
    EXPECT_EQ(c.bypass, proxy.bypass_list);
    EXPECT_EQ(c.autoconfig, proxy.autoconfig_url);
    EXPECT_EQ(c.autodetect, proxy.autodetect);
  }

  // A profile without prefs.js has no settings.
  ScratchDir dir;
  ScopedEnvSet env;
  env.Set("VESK_BROWSER_PROFILES", dir.path().c_str());
  dir.Write("profiles.ini", "[Profile0]\nPath=p.default\n");
  ProxyInfo proxy;
  EXPECT_FALSE(GetFirefoxProxySettings("http://dest.test/", &proxy));
}

// The lower-case and upper-case spellings are both listed, and both are removed before a test sets
// its own, so that a proxy configured on the build machine cannot change a result.
const char* const kProxyVariables[] = {
    "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
    "http_proxy",  "HTTP_PROXY",  "no_proxy",  "NO_PROXY"};

// Here the variables act as the system settings, which GetIeProxySettings gets through the
// platform layer. Rows with two proxies pin the ranking: http_proxy with p.test:3128 loses to
// HTTPS_PROXY with s.test:8443, and that kind loses to a socks5 all_proxy. ".corp.test" lets
// a.corp.test go direct but not corp.test itself.
TEST(ProxyDetectTest, SystemSettingsFromTheEnvironment) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    const char* url;
    ProxyType type;
    std::string host;
    int port;
  } cases[] = {
      {"none", {}, "http://dest.test/", PROXY_TYPE_NONE, "", 0},
      {"http only", {{"http_proxy", "http://p.test:3128/"}}, "http://dest.test/",
       PROXY_TYPE_UNKNOWN, "p.test", 3128},
      {"https beats http",
       {{"http_proxy", "http://p.test:3128"},
        {"HTTPS_PROXY", "http://user:pw@s.test:8443/"}},
       "http://dest.test/", PROXY_TYPE_HTTPS, "s.test", 8443},
      {"socks beats https",
       {{"https_proxy", "http://s.test:8443"},
        {"all_proxy", "socks5://k.test:1080"}},
       "http://dest.test/", PROXY_TYPE_SOCKS5, "k.test", 1080},
      {"all_proxy of another kind is not socks",
       {{"all_proxy", "http://k.test:1080"}}, "http://dest.test/",
       PROXY_TYPE_NONE, "", 0},
      {"bypassed",
       {{"https_proxy", "http://s.test:8443"},
        {"no_proxy", "localhost,.corp.test"}},
       "http://a.corp.test/", PROXY_TYPE_NONE, "", 0},
      {"not bypassed",
       {{"https_proxy", "http://s.test:8443"},
        {"no_proxy", "localhost,.corp.test"}},
       "http://corp.test/", PROXY_TYPE_HTTPS, "s.test", 8443},
      {"no port", {{"http_proxy", "http://p.test/"}}, "http://dest.test/",
       PROXY_TYPE_NONE, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvSet env;
    // Clear first, then set: in the other order the row's own variables would be removed again.
    for (const char* v : kProxyVariables) env.Set(v, nullptr);
    for (const auto& kv : c.vars) env.Set(kv.first, kv.second.c_str());
    ProxyInfo proxy;
    ASSERT_TRUE(GetIeProxySettings(c.url, &proxy));
    EXPECT_EQ(c.type, proxy.type);
    if (c.type != PROXY_TYPE_NONE) {
      EXPECT_EQ(c.host, proxy.address.hostname());
      EXPECT_EQ(c.port, proxy.address.port());
    }
    // Credentials in the variables never reach the settings.
    EXPECT_EQ("", proxy.username);
  }
}

// Sets up one profile whose manual settings name the SOCKS proxy s.test:1080, and no system proxy.
// A result of SOCKS5 therefore shows that the profile was used, and PROXY_TYPE_NONE that the
// system settings were.
class DefaultBrowserTest : public testing::Test {
 protected:
  void SetUp() override {
    env_.Set("VESK_MACHINE_ROOT", machine_.path().c_str());
    env_.Set("VESK_BROWSER_PROFILES", profiles_.path().c_str());
    for (const char* v : kProxyVariables) env_.Set(v, nullptr);
    profiles_.Write("profiles.ini", "[Profile0]\nPath=p\nDefault=1\n");
    profiles_.Write("p/prefs.js",
                    "user_pref(\"network.proxy.type\", 1);\n"
                    "user_pref(\"network.proxy.socks\", \"s.test\");\n"
                    "user_pref(\"network.proxy.socks_port\", 1080);\n");
  }
  void SetCommand(const char16_t* command) {
    RegKey key;
    // A failed ASSERT in a helper leaves only the helper, so the calling test would go on.
    ASSERT_EQ(S_OK,
              key.Create(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command"));
    ASSERT_EQ(S_OK, key.SetValue(u"", command));
  }

  // Members are destroyed in reverse order, so env_ restores the variables before the folders they
  // point to are removed.
  ScratchDir machine_, profiles_;
  ScopedEnvSet env_;
};

TEST_F(DefaultBrowserTest, EmptyAgentFollowsTheDefaultBrowser) {
  ProxyInfo proxy;
  // Nothing registered: the system settings (none here).
  EXPECT_FALSE(IsDefaultBrowserFirefox());
  ASSERT_TRUE(GetProxySettingsForUrl("", "http://dest.test/", &proxy, true));
  EXPECT_EQ(PROXY_TYPE_NONE, proxy.type);

  // The upper-case name checks that the command is lowered before the search, and the quotes and
  // arguments around it that a substring is enough.
  SetCommand(u"\"C:\\Program Files\\Mozilla\\FIREFOX.EXE\" -url \"%1\"");
  EXPECT_TRUE(IsDefaultBrowserFirefox());
  // Start from an empty ProxyInfo: the calls fill fields in but do not clear those left by an
  // earlier one.
  proxy = ProxyInfo();
  ASSERT_TRUE(GetProxySettingsForUrl("", "http://dest.test/", &proxy, true));
  EXPECT_EQ(PROXY_TYPE_SOCKS5, proxy.type);
  EXPECT_EQ("s.test", proxy.address.hostname());

  // Another agent ignores the profile.
  proxy = ProxyInfo();
  ASSERT_TRUE(GetProxySettingsForUrl("Mozilla/4.0 (MSIE 8.0)",
                                     "http://dest.test/", &proxy, true));
  EXPECT_EQ(PROXY_TYPE_NONE, proxy.type);

  SetCommand(u"/usr/bin/other-browser %u");
  EXPECT_FALSE(IsDefaultBrowserFirefox());
}

TEST_F(DefaultBrowserTest, OnlyAPlainStringValueCounts) {
  RegKey key;
  ASSERT_EQ(S_OK, key.Create(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command"));
  const char16_t text[] = u"firefox.exe";
  // The data would match as text, so it is the check for REG_SZ that has to turn it down.
  ASSERT_EQ(S_OK, key.SetValue(u"", reinterpret_cast<const uint8_t*>(text),
                               sizeof(text), REG_BINARY));
  EXPECT_FALSE(IsDefaultBrowserFirefox());
}

TEST_F(DefaultBrowserTest, AutomaticConfigurationRunsNoScript) {
  // Replaces the fixture's manual settings with type 4, discovery; profiles.ini is unchanged and
  // leads to the same file.
  profiles_.Write("p/prefs.js", "user_pref(\"network.proxy.type\", 4);\n");
  LogCapture log(LS_INFO);
  ProxyInfo proxy;
  ASSERT_TRUE(GetProxySettingsForUrl("Firefox/3.0", "http://dest.test/",
                                     &proxy, true));
  EXPECT_TRUE(proxy.autodetect);
  // Discovery was asked for and the call succeeded, yet no proxy is set: callers see autodetect
  // together with PROXY_TYPE_NONE.
  EXPECT_EQ(PROXY_TYPE_NONE, proxy.type);
  EXPECT_TRUE(log.Contains("No proxy detected for http://dest.test/"));
}

}  // namespace
}  // namespace vesk_base
