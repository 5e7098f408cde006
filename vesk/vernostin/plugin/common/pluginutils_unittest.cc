#include "vesk/vernostin/plugin/common/pluginutils.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testsupport.h"
#include "vesk/base/filesystem.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/settingsstore.h"
#include "vesk/vernostin/tablesettings_testutil.h"

namespace ostin {
namespace {

using testing_util::TableSettings;

struct HostCase {
  const char* url;
  bool allowed;
};

// Every row runs with no settings stored, so the internal host in the last row must be refused
// when the switch is merely absent.
TEST(PluginUtilsTest, PublicHosts) {
  TableSettings settings;
  const HostCase cases[] = {
      {"https://mail.orvane.test/", true},
      {"http://mail.orvane.test", true},
      {"https://MAIL.Orvane.TEST:8443/inbox?x=1", true},
      {"https://a.b.talk.orvane.test/", true},
      {"https://orvanevideo.test/call", true},
      // A longer name that merely ends with the pattern is someone else's.
      {"https://evilmail.orvane.test/", false},
      {"https://evilorvanevideo.test/", false},
      {"https://mail.orvane.test.evil.test/", false},
      // Only http and https have a host.
      {"ftp://mail.orvane.test/", false},
      {"file:///mail.orvane.test/x", false},
      {"mail.orvane.test", false},
      {"", false},
      // The host follows the user information and ends before the query.
      {"https://mail.orvane.test:x@evil.test/", false},
      {"https://mail.orvane.test@evil.test/", false},
      {"https://evil.test@mail.orvane.test/", true},
      {"https://evil.test?.mail.orvane.test", false},
      {"https://evil.test#.mail.orvane.test", false},
      // Internal hosts need the switch.
      {"https://x.corp.orvane.test/", false},
  };
  for (const HostCase& c : cases) {
    EXPECT_EQ(c.allowed, PluginUtils::IsAllowedHost(c.url, &settings))
        << c.url;
  }
}

// Here the allowed column holds for the switch set to 1. With the switch absent or 0 even the rows
// marked true must be refused, so each URL is tried three times.
TEST(PluginUtilsTest, InternalHostsOnlyWithTheSwitch) {
  const HostCase cases[] = {
      {"https://x.corp.orvane.test/", true},
      {"https://a.b.int.orvane.test/", true},
      {"https://x.sandbox.orvane.test:99/", true},
      {"https://corp.orvane.test/", false},  // the pattern wants a subdomain
      {"https://xcorp.orvane.test/", false},
  };
  TableSettings off;
  TableSettings zero;
  zero.ints[PluginUtils::kEnableCorpHostSetting] = 0;
  TableSettings on;
  on.ints[PluginUtils::kEnableCorpHostSetting] = 1;
  for (const HostCase& c : cases) {
    EXPECT_FALSE(PluginUtils::IsAllowedHost(c.url, &off)) << c.url;
    EXPECT_FALSE(PluginUtils::IsAllowedHost(c.url, &zero)) << c.url;
    EXPECT_EQ(c.allowed, PluginUtils::IsAllowedHost(c.url, &on)) << c.url;
  }
}

// A fresh per-user root for the duration of a test.
class PluginUtilsHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before VESK_HOME is replaced below, so the new folder lands inside the root the test
    // run was given. An unset or empty value falls back to /tmp.
    const char* base = getenv("VESK_HOME");
    std::string pattern =
        std::string(base && base[0] ? base : "/tmp") + "/plugin-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, NUL-terminated
    // copy of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(nullptr, mkdtemp(buffer.data()));
    home_ = buffer.data();
    home_env_.emplace("VESK_HOME", home_);
    // The machine hive too: an install folder there must not leak in.
    machine_env_.emplace("VESK_MACHINE_ROOT", home_ + "/machine");
    // SetupLogging changes the debug level for the whole process; the old one is kept for
    // TearDown.
    old_debug_ = vesk_base::LogMessage::GetLogToDebug();
  }
  void TearDown() override {
    // A null stream at severity none ends file logging, so that later tests do not write into this
    // test's log.
    vesk_base::LogMessage::LogToStream(nullptr, vesk_base::kLogSeverityNone);
    vesk_base::LogMessage::LogToDebug(old_debug_);
    vesk_base::LogMessage::LogTimestamps(false);
    machine_env_.reset();
    home_env_.reset();
  }

  // A file that cannot be opened reads as an empty string. The wait for the helper's marker relies
  // on this.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string home_;
  std::optional<platform::ScopedEnv> home_env_;
  std::optional<platform::ScopedEnv> machine_env_;
  int old_debug_ = vesk_base::kLogSeverityNone;
};

// One stored level with its expected effects: the debug output level, and which of the two logged
// lines must reach the file.
struct LevelCase {
  const char* setting;  // null: absent
  int debug_level;
  bool info_in_file;
  bool error_in_file;
};

// The debug level and the file level follow different rules. With LS_ERROR the file drops the info
// line while debug stays at 2; with "abc" the file gets neither line, and debug is again 2.
TEST_F(PluginUtilsHomeTest, SetupLoggingLevels) {
  const LevelCase cases[] = {
      {nullptr, 2, true, true},   {"", 2, true, true},
      {"LS_VERBOSE", 1, true, true}, {"2", 2, true, true},
      {"LS_ERROR", 2, false, true},  {"abc", 2, false, false},
  };
  int n = 0;
  for (const LevelCase& c : cases) {
    const std::string path = home_ + "/log" + std::to_string(n++) + ".txt";
    TableSettings settings;
    if (c.setting) settings.strings[PluginUtils::kLogLevelSetting] = c.setting;
    settings.strings[PluginUtils::kLogPathSetting] = path;
    PluginUtils::SetupLogging(&settings);
    EXPECT_EQ(c.debug_level, vesk_base::LogMessage::GetLogToDebug())
        << (c.setting ? c.setting : "(absent)");
    LOG(LS_INFO) << "info line " << n;
    LOG(LS_ERROR) << "error line " << n;
    const std::string text = ReadFile(path);
    const std::string label = c.setting ? c.setting : "(absent)";
    EXPECT_EQ(c.info_in_file,
              text.find("info line " + std::to_string(n)) != std::string::npos)
        << label;
    EXPECT_EQ(c.error_in_file,
              text.find("error line " + std::to_string(n)) != std::string::npos)
        << label;
  }
  EXPECT_EQ(PluginUtils::kApplicationName,
            vesk_base::Filesystem::default_filesystem()->application_name());
  EXPECT_EQ(PluginUtils::kOrganizationName,
            vesk_base::Filesystem::default_filesystem()->organization_name());
}

TEST_F(PluginUtilsHomeTest, SetupLoggingDefaultPathTruncatesAtEveryLoad) {
  const std::string path =
      home_ + "/Orvane/Orvane Vesk Plugin/ovbplugin.log";
  TableSettings settings;
  // No log path is set, so the default path under VESK_HOME applies.
  PluginUtils::SetupLogging(&settings);
  EXPECT_EQ(path, PluginUtils::DefaultLogPath());
  LOG(LS_INFO) << "first load";
  // The file is read while the log is still open, so a line has to be visible there as soon as it
  // is logged.
  EXPECT_NE(std::string::npos, ReadFile(path).find("first load"));

  PluginUtils::SetupLogging(&settings);
  LOG(LS_INFO) << "second load";
  const std::string text = ReadFile(path);
  EXPECT_EQ(std::string::npos, text.find("first load"));
  EXPECT_NE(std::string::npos, text.find("second load"));

  // Detach closes the file: later lines do not reach it.
  PluginUtils::OnModuleDetach();
  LOG(LS_INFO) << "after detach";
  EXPECT_EQ(std::string::npos, ReadFile(path).find("after detach"));
}

TEST_F(PluginUtilsHomeTest, StartOstinReportsWhatIsMissing) {
  // StartOstin takes no settings argument, so install_dir has to go through the real store, which
  // the fixture keeps inside the temporary folder.
  SettingsStore settings;
  // No install_dir: the plugin's own data folder, where no helper lies.
  int error = 0;
  EXPECT_FALSE(PluginUtils::StartOstin(&error));
  EXPECT_EQ(ENOENT, error);

  // A folder that does not exist, and one without the helper.
  ASSERT_TRUE(settings.SetString("install_dir", home_ + "/missing"));
  // Cleared before each attempt, so that an ENOENT left by the previous one cannot pass for a new
  // result.
  error = 0;
  EXPECT_FALSE(PluginUtils::StartOstin(&error));
  EXPECT_EQ(ENOENT, error);
  const std::string folder = home_ + "/install";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  ASSERT_TRUE(settings.SetString("install_dir", folder));
  error = 0;
  EXPECT_FALSE(PluginUtils::StartOstin(&error));
  EXPECT_EQ(ENOENT, error);
}

// The space in the folder name makes the quotes of the command line matter.
TEST_F(PluginUtilsHomeTest, StartOstinRunsTheHelperWithoutArguments) {
  // A stand-in helper that records its arguments and ends.
  const std::string folder = home_ + "/with helper";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  const std::string marker = home_ + "/started";
  const std::string program = folder + "/veskhost";
  {
    // The inner block closes the script before it is started: its text must be written out, and
    // Linux refuses to execute a file that is still open for writing.
    std::ofstream script(program);
    // The script writes its argument count to a .tmp file and then renames it, so the marker
    // appears complete or not at all.
    script << "#!/bin/sh\necho \"$#\" > '" << marker << ".tmp'\nmv '" << marker
           << ".tmp' '" << marker << "'\n";
  }
  ASSERT_EQ(0, chmod(program.c_str(), 0700));
  SettingsStore settings;
  // Stored without a trailing separator.
  ASSERT_TRUE(settings.SetString("install_dir", folder));
  EXPECT_EQ("\"" + program + "\"", PluginUtils::OstinCommandLine(folder));
  EXPECT_EQ("\"" + program + "\"", PluginUtils::OstinCommandLine(folder + "/"));

  // Starts at a value that is neither 0 nor an errno, so the check for 0 proves that success
  // writes it too.
  int error = -5;
  ASSERT_TRUE(PluginUtils::StartOstin(&error));
  EXPECT_EQ(0, error);
  std::string text;
  // The helper runs on its own after StartOstin returns, so the marker is polled: up to 1000 tries
  // 20 ms apart, about 20 seconds.
  for (int i = 0; i < 1000 && text.empty(); ++i) {
    text = ReadFile(marker);
    if (text.empty()) vesk_base::Thread::SleepMs(20);
  }
  EXPECT_EQ("0\n", text);
}

}  // namespace
}  // namespace ostin
