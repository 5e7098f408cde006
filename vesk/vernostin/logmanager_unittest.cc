/*
 * Drives a LogManager through whole life cycles inside a throwaway home folder and judges it by
 * the files, modes, log text and HTTP requests it leaves behind. SetUp points VESK_HOME at a new
 * folder under /tmp before a manager exists; the tests then open a manager, run diagnostic logs
 * and recordings, and read the kept files back with bzip2. Recordings go to a fake recorder that
 * fills the dump streams it is given, uploads to a report server on the local machine. Upload
 * results arrive on the test's own thread, so they show up only while that thread pumps messages.
 * Environment, logging levels and file-system names are process-wide, which is why TearDown has to
 * reset the environment and logging.
 */
#include "vesk/vernostin/logmanager.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"
#include "platform/testsupport.h"
#include "vesk/base/directoryiterator.h"
#include "vesk/base/filesystem.h"
#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/pathname.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/stream.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/channelmanager.h"
#include "vesk/session/phone/mediarecorder.h"
#include "vesk/vernostin/reportserver_testutil.h"
#include "vesk/vernostin/settingsstore.h"
#include "vesk/vernostin/versioninfo.h"
#include "vesk/vernostin/tablesettings_testutil.h"
#include "vesk/vernostin/fixedversioninfo_testutil.h"

extern char** environ;

namespace ostin {
namespace {

using vesk_base::Filesystem;
using vesk_base::Pathname;
using vesk_base::testing_util::FindProgram;
using vesk_base::testing_util::LogCapture;

using FakeSettings = testing_util::TableSettings;
using testing_util::ReportServer;

using FakeVersion = testing_util::FixedVersionInfo;

// Opaque channel tokens: the recorder only compares them.
int g_voice_token, g_video_token;
// The pointer leads to a plain int, so it may be compared but never dereferenced as a channel.
phone::VoiceChannel* Voice() {
  return reinterpret_cast<phone::VoiceChannel*>(&g_voice_token);
}
phone::VideoChannel* Video() {
  return reinterpret_cast<phone::VideoChannel*>(&g_video_token);
}

// Writes a few bytes into each dump as packets would, and notes the calls.
class FakeRecorder : public phone::MediaRecorder {
 public:
  // |calls| is borrowed and is still written when the streams are removed, so it has to be alive
  // until then.
  explicit FakeRecorder(std::vector<std::string>* calls) : calls_(calls) {}
  // Streams that were already removed are not noted a second time, because RemoveAllChannels
  // writes "remove" only while it still holds some.
  ~FakeRecorder() override { RemoveAllChannels(); }

  bool AddChannel(phone::VoiceChannel* channel,
                  vesk_base::StreamInterface* send,
                  vesk_base::StreamInterface* recv, int filter) override {
    // Add sees an untyped pointer; the kind word is what keeps voice and video apart in the noted
    // calls.
    return Add("voice", channel, send, recv, filter);
  }
  bool AddChannel(phone::VideoChannel* channel,
                  vesk_base::StreamInterface* send,
                  vesk_base::StreamInterface* recv, int filter) override {
    return Add("video", channel, send, recv, filter);
  }
  bool EnableChannel(phone::VoiceChannel* channel, bool s, bool r,
                     int sink) override {
    return Enable("voice", channel, s, r, sink);
  }
  bool EnableChannel(phone::VideoChannel* channel, bool s, bool r,
                     int sink) override {
    return Enable("video", channel, s, r, sink);
  }
  // The recorder owns the streams it was given, so they are deleted here. Forgetting the channels
  // as well makes a later EnableChannel fail until they are added again.
  void RemoveAllChannels() override {
    if (!streams_.empty()) calls_->push_back("remove");
    for (vesk_base::StreamInterface* s : streams_) delete s;
    streams_.clear();
    channels_.clear();
  }

 private:
  // Takes over both streams even when |channel| is null, and reports success in that case too; the
  // null channel shows up as a failure only in Enable.
  bool Add(const std::string& kind, const void* channel,
           vesk_base::StreamInterface* send, vesk_base::StreamInterface* recv,
           int filter) {
    calls_->push_back("add " + kind + " " + std::to_string(filter));
    streams_.push_back(send);
    streams_.push_back(recv);
    // Only the sent voice stream carries packets; the others stay empty.
    if (kind == "voice") {
      // The recordings test decompresses this dump and compares it with 5000 times 'p', so length
      // and letter must stay the same in both places.
      const std::string packets(5000, 'p');
      send->WriteAll(packets.data(), packets.size(), nullptr, nullptr);
    }
    // A null channel is left out of the set, so that Enable finds nothing for it and returns
    // false.
    if (channel) channels_.insert(channel);
    return true;
  }
  // The call is noted before its outcome is known, so a failed enable appears in the list as well.
  // Sending off, receiving on and sink 1 for voice gives "enable voice -r 1".
  bool Enable(const std::string& kind, const void* channel, bool s, bool r,
              int sink) {
    calls_->push_back("enable " + kind + " " + (s ? "s" : "-") +
                      (r ? "r" : "-") + " " + std::to_string(sink));
    return channels_.count(channel) > 0;
  }

  std::vector<std::string>* calls_;
  std::vector<vesk_base::StreamInterface*> streams_;
  std::set<const void*> channels_;
};

// The real manager with only the recorder factory replaced. The product string reaches the report
// form unchanged as "prod", while file names carry it as "oveskplugin".
class TestLogManager : public LogManager {
 public:
  TestLogManager(SettingsStore* settings, VersionInfo* version)
      : LogManager(settings, version, "Orvane_Vesk_Plugin") {}
  // Shared by all recorders of this manager, so the order of calls between the full recorder and
  // the header recorder can be checked in one list.
  std::vector<std::string> calls;

 protected:
  phone::MediaRecorder* CreateMediaRecorder() override {
    return new FakeRecorder(&calls);
  }
};

// The -1 defaults lie outside the manager's result codes, which start at 0, so a field that was
// never filled cannot pass for a success.
struct UploadResult {
  bool done = false;
  int error = -1;
  std::string id;
  int user_value = -1;
};

// Appends results in the order they arrive; the size of the list therefore doubles as the count of
// finished uploads.
class UploadListener : public sig::has_slots<> {
 public:
  void OnComplete(int error, const std::string& id, int user_value) {
    results.push_back({true, error, id, user_value});
  }
  std::vector<UploadResult> results;
};

// Runs the command through the shell and returns its standard output, binary data included. The
// exit status is dropped and a failed popen gives an empty string, so callers must check the text.
// Paths need quotes, since the application folder's name contains spaces.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Gives the permission bits alone, without the file type. A missing path gives -1, which matches
// no mode, so a comparison fails instead of passing by accident. Being lstat, it reports on a
// symbolic link itself and not on its target.
int Mode(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return st.st_mode & 0777;
}

// A dangling symbolic link counts as existing, because lstat does not follow it.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Moves a file's or folder's times back. Call it on a folder after its files are made, since
// creating an entry renews the folder's modification time. A failed assertion leaves only this
// helper, not the calling test.
void SetAge(const std::string& path, time_t seconds) {
  struct utimbuf times;
  times.actime = times.modtime = time(nullptr) - seconds;
  ASSERT_EQ(0, utime(path.c_str(), &times));
}

// Names come back sorted because a directory has no fixed order and the tests compare whole lists.
// A folder that cannot be read gives an empty list.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<vesk_base::DirectoryIterator> it(
      Filesystem::default_filesystem()->IterateDirectory());
  Pathname path;
  path.SetFolder(folder);
  if (it->Iterate(path)) {
    // Iterate already stands on the first entry, so the name is read before Next is called.
    do {
      if (it->Name() != "." && it->Name() != "..") names.push_back(it->Name());
    } while (it->Next());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class LogManagerTest : public ::testing::Test {
 protected:
  LogManagerTest() : scope_(&ss_) {}

  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vesk-logmanager-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    home_ = tmpl;
    const char* old = getenv("VESK_HOME");
    if (old) old_home_ = old;
    // Kept apart from the text because a variable that is set but empty must be restored as such,
    // while one that was missing must be unset.
    had_home_ = old != nullptr;
    setenv("VESK_HOME", home_.c_str(), 1);
    Filesystem::default_filesystem()->SetOrganizationName("Orvane");
    Filesystem::default_filesystem()->SetApplicationName("Orvane Vesk Plugin");
    app_data_ = home_ + "/Orvane/Orvane Vesk Plugin/";
    Pathname made;
    // Creating the folder now lets tests write kept files straight into it. The comparison that
    // follows proves that VESK_HOME and the two names were picked up, so nothing lands in the real
    // user's folder.
    ASSERT_TRUE(Filesystem::default_filesystem()->GetAppDataFolder(&made, true));
    ASSERT_EQ(app_data_, made.pathname());
  }

  void TearDown() override {
    vesk_base::LogMessage::LogToDebug(vesk_base::kLogSeverityNone);
    vesk_base::LogMessage::LogThreads(false);
    vesk_base::LogMessage::LogTimestamps(false);
    if (had_home_) {
      setenv("VESK_HOME", old_home_.c_str(), 1);
    } else {
      unsetenv("VESK_HOME");
    }
    // TearDown also runs after a failed SetUp, when there may be no folder to remove.
    if (!home_.empty()) {
      // Gives the owner full access again, in case a test took it away and rm could not empty the
      // folder.
      chmod(home_.c_str(), 0700);
      CommandOutput("rm -rf '" + home_ + "'");
    }
  }

  // Logging is configured with the debug output limited to errors, so the
  // test's output stays readable.
  std::unique_ptr<TestLogManager> Open(bool async = false) {
    std::unique_ptr<TestLogManager> m(new TestLogManager(&settings_, &version_));
    // An ASSERT would not compile here, as it returns without a value from a function that has to
    // return one.
    EXPECT_TRUE(m->OpenAppLog("", vesk_base::LS_ERROR, async));
    return m;
  }

  // |name| is the tag as it stands in file names: for the tag "call/42 a" pass "call-42-a".
  std::string SavedLog(const std::string& name) {
    return app_data_ + "oveskplugin-" + name + ".log.bz2";
  }

  // scope_ is built from the address of ss_, so ss_ must be declared first; it is then also
  // destroyed last.
  vesk_base::PhysicalSocketServer ss_;
  vesk_base::ScopedSocketServer scope_;
  FakeSettings settings_;
  FakeVersion version_;
  std::string home_;
  std::string old_home_;
  bool had_home_ = false;
  std::string app_data_;
};

TEST_F(LogManagerTest, NamesSizesAndPrivateFolders) {
  TestLogManager m(&settings_, &version_);
  // An empty tag drops the separator too. Otherwise one "-" separates the parts and each replaced
  // character adds another: "../x" becomes "---x", which gives four dashes in
  // "oveskplugin----x.log".
  struct NameCase {
    const char* tag;
    const char* file;
  } names[] = {
      {"", "oveskplugin.log"},
      {"call/42 a", "oveskplugin-call-42-a.log"},
      {"../x", "oveskplugin----x.log"},
      {"/", "oveskplugin--.log"},
      {"..", "oveskplugin---.log"},
  };
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.tag);
    Pathname path;
    ASSERT_TRUE(m.GetLogFilename(false, c.tag, &path));
    EXPECT_EQ(app_data_ + c.file, path.pathname());
  }
  Pathname record;
  ASSERT_TRUE(m.GetMediaRecordPath("../x", &record));
  EXPECT_EQ(app_data_ + "recorded----x/", record.pathname());
  ASSERT_TRUE(m.GetMediaRecordPath("/", &record));
  EXPECT_EQ(app_data_ + "recorded--/", record.pathname());
  Pathname aec;
  ASSERT_TRUE(m.GetAecDumpPath("a.b", &aec));
  EXPECT_EQ(app_data_ + "recorded-a-b/audio.aecdump", aec.pathname());

  // The live log lies in a folder of the user's own, never in the shared
  // temporary folder.
  Pathname live;
  ASSERT_TRUE(m.GetLogFilename(true, "", &live));
  EXPECT_EQ(home_ + "/tmp/oveskplugin.log", live.pathname());
  // No log was started, so asking for the temporary name is already enough to create the folder.
  EXPECT_EQ(0700, Mode(home_ + "/tmp"));

  // The setting is clamped to 6291456 through 62914560: 1000 and -5 are raised to the lower bound,
  // 100000000 is cut to the upper one, and 10000000 passes unchanged.
  struct SizeCase {
    bool set;
    int value;
    int expected;
  } sizes[] = {
      {false, 0, 6291456},
      {true, 1000, 6291456},
      {true, 10000000, 10000000},
      {true, 100000000, 62914560},
      {true, -5, 6291456},
  };
  for (const SizeCase& c : sizes) {
    SCOPED_TRACE(c.value);
    // Removing the key first keeps one case's value from reaching the next.
    settings_.ints.erase("diagnostic_log_size");
    if (c.set) settings_.ints["diagnostic_log_size"] = c.value;
    EXPECT_EQ(c.expected, m.GetMaxDiagnosticLogSize());
  }
  // Without a settings store the size is the same as with an unset key.
  TestLogManager no_settings(nullptr, &version_);
  EXPECT_EQ(6291456, no_settings.GetMaxDiagnosticLogSize());
  EXPECT_EQ(10000000, m.GetMaxUploadSize());
  EXPECT_EQ(86400, m.GetDiagnosticLogLifetime());
}

TEST_F(LogManagerTest, SaveKeepsACompressedPrivateCopy) {
  if (FindProgram("bzip2").empty()) VESK_TEST_MISSING() << "bzip2 is not installed";
  for (bool async : {false, true}) {
    SCOPED_TRACE(async);
    const std::string tag = async ? "call/42 a" : "init";
    const std::string saved =
        SavedLog(async ? "call-42-a" : "init");
    const std::string live = home_ + "/tmp/oveskplugin.log";
    std::unique_ptr<TestLogManager> m = Open(async);
    // The first start has to succeed for the second to be tried, and the refused second one makes
    // the whole expression false. A failing first start would pass here as well; the check for the
    // live file right after catches that. One log is then running for the rest of the test.
    EXPECT_FALSE(m->StartDiagnosticLog(vesk_base::LS_INFO, false, false) &&
                 m->StartDiagnosticLog(vesk_base::LS_INFO, false, false))
        << "a second diagnostic log must be refused";
    ASSERT_TRUE(Exists(live));
    EXPECT_EQ(0600, Mode(live));
    // The lines stay far below the 6 MiB minimum size, so both the first and the last must survive
    // in the saved copy.
    for (int i = 0; i < 2000; ++i)
      LOG(LS_INFO) << "diagnostic line " << i << " of the call";
    LOG(LS_VERBOSE) << "below the level";

    m->Save(tag);
    // The live file is gone at once; its name is free for the next log.
    EXPECT_FALSE(Exists(live));
    EXPECT_TRUE(m->StartDiagnosticLog(vesk_base::LS_INFO, false, false));
    // Goes to the new live file, which Shutdown discards. Finding it in the saved copy would mean
    // that Save kept reading the live file after returning.
    LOG(LS_INFO) << "second log";
    m->Shutdown();  // waits for the compression
    EXPECT_FALSE(Exists(live));

    ASSERT_TRUE(Exists(saved));
    EXPECT_EQ(0600, Mode(saved));
    EXPECT_EQ(0, system(("bzip2 -tq '" + saved + "'").c_str()));
    const std::string text = CommandOutput("bzip2 -dc '" + saved + "'");
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_NE(std::string::npos, first.find("] ### Start [")) << first;
    EXPECT_NE(std::string::npos, first.find(" ###"));
    // Covers the header written at the start, the first and last line of the test and the mark
    // that Save adds before the log is closed.
    for (const char* expected :
         {"Orvane Vesk Plugin Version: 3.3.3.8675", "Process ID: ",
          "Windows Version: ", "Cpu: ", "Computer model: ",
          "Gpu: device-name='", "diagnostic line 0 of the call",
          "diagnostic line 1999 of the call",
          "################# Save #################"}) {
      EXPECT_NE(std::string::npos, text.find(expected)) << expected;
    }
    EXPECT_EQ(std::string::npos, text.find("below the level"));
    EXPECT_EQ(std::string::npos, text.find("second log"));
    EXPECT_LT(text.find("diagnostic line 0 "), text.find("diagnostic line 1999"));
  }
}

// The header's adapter line comes from the machine's display tree, and says
// so when the machine has no adapter.
TEST_F(LogManagerTest, HeaderNamesTheDisplayAdapter) {
  // Imitates the system's display tree: a card with a device folder that holds the ids and a link
  // to its driver, with the version kept under the driver's module folder.
  const std::string drm = home_ + "/drm";
  const std::string device = drm + "/card1/device";
  ASSERT_EQ(0, system(("mkdir -p '" + device + "' '" + home_ +
                       "/drivers/amdgpu/module'").c_str()));
  // The ids are hexadecimal in the files and decimal in the log: 0x1002 is logged as 4098, and
  // 0x73bf as 29631.
  std::ofstream(device + "/vendor") << "0x1002\n";
  std::ofstream(device + "/device") << "0x73bf\n";
  std::ofstream(home_ + "/drivers/amdgpu/module/version") << "3.42.0\n";
  // The driver's name is stored nowhere as text; "amdgpu" can only come from the target of this
  // link.
  ASSERT_EQ(0, symlink((home_ + "/drivers/amdgpu").c_str(),
                       (device + "/driver").c_str()));
  struct Case {
    std::string drm_root;
    const char* line;
  } cases[] = {
      {drm,
       "Gpu: device-name='card1', description='amdgpu', vendor-id=4098, "
       "device-id=29631, driver='amdgpu', driver-version=3.42.0"},
      {home_ + "/no-drm",
       "Gpu: device-name='not available', description='not available', "
       "vendor-id=0, device-id=0, driver='not available', "
       "driver-version=not available"},
  };
  for (const Case& c : cases) {
    vesk_base::SystemInfoSources sources =
        vesk_base::SystemInfo::DefaultSources();
    // The remaining sources still describe the real machine, so only the adapter line has a
    // predictable text.
    sources.drm_root = c.drm_root;
    TestLogManager m(&settings_, &version_);
    m.set_system_sources(sources);
    ASSERT_TRUE(m.OpenAppLog("", vesk_base::LS_ERROR, false));
    // Must be in place before the diagnostic log starts, because the header is logged during that
    // call.
    LogCapture log(vesk_base::LS_INFO);
    ASSERT_TRUE(m.StartDiagnosticLog(vesk_base::LS_INFO, false, false));
    EXPECT_TRUE(log.Contains(c.line)) << log.text();
    EXPECT_EQ(std::string::npos, log.text().find("'unknown'"));
    m.Shutdown();
  }
}

TEST_F(LogManagerTest, CancelDropsTheLogAndStartRules) {
  TestLogManager m(&settings_, &version_);
  EXPECT_FALSE(m.StartDiagnosticLog(vesk_base::LS_INFO, false, false))
      << "not started";
  m.Save("nothing");  // no diagnostic log: nothing happens
  ASSERT_TRUE(m.OpenAppLog("", vesk_base::LS_ERROR, false));
  // The second call is refused even though it asks for another mode; the first one decides for the
  // manager's whole run.
  EXPECT_FALSE(m.OpenAppLog("", vesk_base::LS_ERROR, true));
  ASSERT_TRUE(m.StartDiagnosticLog(vesk_base::LS_INFO, true, false));
  LOG(LS_INFO) << "to be dropped";
  m.Cancel();
  EXPECT_FALSE(Exists(home_ + "/tmp/oveskplugin.log"));
  // Cancel has left no log to keep, so this must not create a file; the loop over the folder
  // checks it for both Save calls.
  m.Save("after-cancel");
  m.Shutdown();
  for (const std::string& name : ListFolder(app_data_))
    EXPECT_EQ(std::string::npos, name.find(".bz2")) << name;
}

TEST_F(LogManagerTest, ShutdownRemovesOldKeptFiles) {
  // The life time in force is the larger of the setting and 86400 seconds. With 3600 set, a file
  // aged 7200 stays; with 172800 set, an age of 129600 stays and 172860 is removed. The margins of
  // 60 and 600 seconds absorb the time the test itself takes.
  struct Case {
    bool set;
    int lifetime;
    time_t age;
    bool removed;
  } cases[] = {
      {false, 0, 86400 + 60, true},
      {false, 0, 86400 - 600, false},
      {true, 3600, 7200, false},  // a shorter setting changes nothing
      {true, 172800, 86400 * 3 / 2, false},
      {true, 172800, 172800 + 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lifetime << " " << c.age);
    settings_.ints.erase("diagnostic_log_lifetime");
    if (c.set) settings_.ints["diagnostic_log_lifetime"] = c.lifetime;
    std::unique_ptr<TestLogManager> m = Open();
    const std::string old_log = app_data_ + "oveskplugin-old.log.bz2";
    const std::string folder = app_data_ + "recorded-old";
    const std::string other = app_data_ + "notes.txt";
    const std::string fresh = app_data_ + "oveskplugin-new.log.bz2";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    // Makes the folder non-empty, so removing it has to include its contents. This file stays new,
    // which shows that the folder's own age decides.
    std::ofstream(folder + "/send-voice.rtpdump.bz2") << "x";
    std::ofstream(old_log) << "x";
    std::ofstream(other) << "x";
    std::ofstream(fresh) << "x";
    SetAge(old_log, c.age);
    SetAge(folder, c.age);
    // As old as the others but without a kept file's name, so it has to survive in every case.
    SetAge(other, c.age);
    m->Shutdown();
    EXPECT_EQ(!c.removed, Exists(old_log));
    EXPECT_EQ(!c.removed, Exists(folder));
    EXPECT_TRUE(Exists(other));
    EXPECT_TRUE(Exists(fresh));
    // The next case makes the same folder again, and mkdir fails on one that exists.
    CommandOutput("rm -rf '" + folder + "' '" + old_log + "' '" + other + "' '" +
               fresh + "'");
  }
}

TEST_F(LogManagerTest, UnusableFoldersAreLoggedNotFatal) {
  // The data root is a plain file: no folder can be made under it.
  const std::string root = home_ + "/not-a-folder";
  std::ofstream(root) << "x";
  // Overrides the value from SetUp for this test only. home_ still names the real folder, so
  // TearDown cleans up as usual.
  setenv("VESK_HOME", root.c_str(), 1);
  LogCapture log(vesk_base::LS_WARNING);
  TestLogManager m(&settings_, &version_);
  // An application log that cannot be opened is only a warning: the manager counts as started, and
  // the calls below fail because of the folders, not for want of a start.
  EXPECT_TRUE(m.OpenAppLog(home_ + "/missing/dir/app.log", vesk_base::LS_ERROR,
                           false));
  EXPECT_TRUE(log.Contains("Could not open log file: " + home_ +
                           "/missing/dir/app.log"));
  EXPECT_FALSE(m.StartDiagnosticLog(vesk_base::LS_INFO, false, true));
  m.Save("x");
  m.Cancel();
  EXPECT_EQ(LogManager::UPLOAD_NO_LOG_NAME, m.UploadLogs("x", "", 1));
  EXPECT_TRUE(log.Contains("Failed to GetLogFilename"));
  phone::ChannelManager channels(vesk_base::Thread::Current());
  EXPECT_FALSE(m.OnDebugRecord("x", "av", "sr", Voice(), Video(), &channels,
                               false));
  EXPECT_TRUE(log.Contains("Failed to AddMediaRecorder"));
  m.Shutdown();
}

TEST_F(LogManagerTest, RecordingsAreMadeAndCompressedOnSave) {
  if (FindProgram("bzip2").empty()) VESK_TEST_MISSING() << "bzip2 is not installed";
  phone::ChannelManager channels(vesk_base::Thread::Current());
  {
    // Neither direction and no recorder yet: the channel cannot be enabled.
    std::unique_ptr<TestLogManager> m = Open();
    LogCapture log(vesk_base::LS_ERROR);
    // The direction "x" holds neither "s" nor "r", so no dump is opened and no recorder is made
    // that could know the channel.
    EXPECT_FALSE(m->OnDebugRecord("c1", "a", "x", Voice(), Video(), &channels,
                                  false));
    EXPECT_TRUE(log.Contains("Failed to enable voice channel record"));
    // Empty kinds: only the dump switch without a path, then the voice step
    // fails for want of a recorder.
    EXPECT_FALSE(m->OnDebugRecord("c1", "", "s", Voice(), Video(), &channels,
                                  false));
    EXPECT_EQ(-1, channels.voice_log_level());
    EXPECT_EQ("recordEC", channels.voice_log_filter());
    EXPECT_TRUE(m->calls.empty());
  }

  std::unique_ptr<TestLogManager> m = Open();
  ASSERT_TRUE(m->StartDiagnosticLog(vesk_base::LS_INFO, false, false));
  ASSERT_TRUE(m->OnDebugRecord("call/7", "eav", "sr", Voice(), Video(),
                               &channels, true));
  const std::string folder = app_data_ + "recorded-call-7/";
  // Asking for "e" adds the dump's path to the switch, in quotes, since the path contains spaces.
  EXPECT_EQ("recordEC \"" + folder + "audio.aecdump\"",
            channels.voice_log_filter());
  EXPECT_EQ(std::vector<std::string>({"recv-video.rtpdump",
                                      "recv-voice.rtpdump",
                                      "send-video.rtpdump",
                                      "send-voice.rtpdump"}),
            ListFolder(folder));
  EXPECT_EQ(0600, Mode(folder + "send-voice.rtpdump"));
  ASSERT_TRUE(m->OnDebugRecordHeaders("call/7", "a", "r", Voice(), nullptr,
                                      false));
  // The video channel is null, so the recorder never registered it and enabling it fails.
  EXPECT_FALSE(m->OnDebugRecordHeaders("call/7", "v", "r", Voice(), nullptr,
                                       false));
  // The first header call adds both channels although only "a" was asked for, then enables voice
  // alone. The second finds that recorder already there, so it adds nothing and contributes only
  // the last entry. The full recorder's adds carry filter 3, those of the header recorder 1.
  EXPECT_EQ(std::vector<std::string>(
                {"add voice 3", "add video 3", "enable voice sr 0",
                 "enable video sr 0", "add voice 1", "add video 1",
                 "enable voice -r 1", "enable video -r 1"}),
            m->calls);
  // The echo canceller's dump, as the voice engine would write it.
  std::ofstream(folder + "audio.aecdump") << std::string(3000, 'e');

  m->Save("call/7");
  // Waits for the worker thread; listing the folder earlier could still find uncompressed dumps.
  m->Shutdown();
  // Dumps that received no bytes, here both received ones and the sent video, are dropped instead
  // of compressed. The header dump sorts first because "-" comes before "." in ASCII.
  EXPECT_EQ(std::vector<std::string>(
                {"audio.aecdump.bz2", "send-voice-header.rtpdump.bz2",
                 "send-voice.rtpdump.bz2"}),
            ListFolder(folder));
  for (const std::string& name : ListFolder(folder)) {
    EXPECT_EQ(0600, Mode(folder + name)) << name;
    EXPECT_EQ(0, system(("bzip2 -tq '" + folder + name + "'").c_str()));
  }
  EXPECT_EQ(std::string(5000, 'p'),
            CommandOutput("bzip2 -dc '" + folder + "send-voice.rtpdump.bz2'"));
  EXPECT_EQ(std::string(3000, 'e'),
            CommandOutput("bzip2 -dc '" + folder + "audio.aecdump.bz2'"));
  EXPECT_TRUE(Exists(SavedLog("call-7")));
}

class LogUploadTest : public LogManagerTest {
 protected:
  void SetUp() override {
    // Must run first, since the server's summary file lies in the home folder made there.
    LogManagerTest::SetUp();
    if (FindProgram("python3").empty()) VESK_TEST_MISSING() << "python3 is not installed";
    ASSERT_TRUE(server_.Start(home_ + "/summary.jsonl"))
        << "report server did not start";
    settings_.strings["report_server_host"] = "127.0.0.1";
    settings_.ints["report_server_port"] = server_.port();
    settings_.ints["report_server_secure"] = 0;
  }

  void TearDown() override {
    // The server goes before the folder that holds its summary file is deleted.
    server_.Stop();
    LogManagerTest::TearDown();
  }

  // Pumps the main thread until |count| results arrived (generously).
  bool WaitForResults(UploadListener* listener, size_t count) {
    // At most 6000 rounds of 10 ms, about a minute, and it stops as soon as enough results are in.
    // Merely sleeping would not do, as the results are delivered by this thread's message loop.
    for (int i = 0; i < 6000 && listener->results.size() < count; ++i)
      vesk_base::Thread::Current()->ProcessMessages(10);
    return listener->results.size() >= count;
  }

  // Writes |size| bytes as a kept log of |name|.
  void WriteKeptLog(const std::string& name, size_t size) {
    std::ofstream out(SavedLog(name), std::ios::binary | std::ios::trunc);
    // The four-byte mark is part of |size|, so the file is exactly that long; |size| must be at
    // least 4, or the unsigned subtraction wraps. The rest is not valid bzip2 data, which the
    // upload does not look at.
    out << "BZh9" << std::string(size - 4, 'z');
  }

  ReportServer server_;
};

// A failed lookup is not reported here; the caller's comparison with the expected text has to
// catch it.
std::string Field(const Json::Value& part, const char* key) {
  std::string value;
  vesk_base::GetStringFromJsonObject(part, key, &value);
  return value;
}

TEST_F(LogUploadTest, PostsTheFormAndReportsTheResult) {
  std::unique_ptr<TestLogManager> m = Open();
  UploadListener listener;
  m->SignalUploadComplete.connect(&listener, &UploadListener::OnComplete);
  phone::ChannelManager channels(vesk_base::Thread::Current());
  ASSERT_TRUE(m->StartDiagnosticLog(vesk_base::LS_INFO, false, false));
  // Only sent audio is recorded, so one dump holds data and the form gets one recording besides
  // the log.
  ASSERT_TRUE(m->OnDebugRecord("call1", "a", "s", Voice(), Video(), &channels,
                               false));
  LOG(LS_INFO) << "a call worth reporting";
  m->Save("call1");
  // Requested while the save may still compress: it waits for it.
  EXPECT_EQ(0, m->UploadLogs("call1", "user@example.test", 7));
  ASSERT_TRUE(WaitForResults(&listener, 1));
  EXPECT_EQ(0, listener.results[0].error);
  EXPECT_EQ("report-1", listener.results[0].id);
  EXPECT_EQ(7, listener.results[0].user_value);

  std::vector<Json::Value> requests = server_.Requests();
  ASSERT_EQ(1u, requests.size());
  const Json::Value& r = requests[0];
  EXPECT_EQ("/cr/report", Field(r, "path"));
  EXPECT_EQ("oveskplugin", Field(r, "agent"));
  // A position of 0 means the header starts with this text; a missing text would give npos.
  EXPECT_EQ(0u, Field(r, "content_type").find("multipart/form-data; boundary="));
  const Json::Value& parts = r["parts"];
  ASSERT_TRUE(parts.isArray());
  // Five text fields, the log and one recording.
  ASSERT_EQ(7u, parts.size());
  const char* const text_fields[][2] = {{"prod", "Orvane_Vesk_Plugin"},
                                        {"app", ""},
                                        {"ver", "3.3.3.8675-calls"},
                                        {"email", "user@example.test"},
                                        {"type", "log"}};
  for (Json::ArrayIndex i = 0; i < 5; ++i) {
    EXPECT_EQ(text_fields[i][0], Field(parts[i], "name"));
    EXPECT_EQ(text_fields[i][1], Field(parts[i], "value"));
  }
  // The log's part always has the field name "log", while a recording uses its file name for the
  // field as well.
  EXPECT_EQ("log", Field(parts[5], "name"));
  EXPECT_EQ("oveskplugin-call1.log.bz2", Field(parts[5], "filename"));
  EXPECT_EQ("send-voice.rtpdump.bz2", Field(parts[6], "name"));
  EXPECT_EQ("send-voice.rtpdump.bz2", Field(parts[6], "filename"));
  for (Json::ArrayIndex i = 5; i < 7; ++i) {
    EXPECT_EQ("application/x-bzip", Field(parts[i], "type"));
    EXPECT_EQ("BZh9", Field(parts[i], "head"));
  }

  // Known tag again (not pending now): the server's 500.
  EXPECT_EQ(0, m->UploadLogs("call1", "status:500", 8));
  ASSERT_TRUE(WaitForResults(&listener, 2));
  // The server answers with the status named in the e-mail field, and the manager adds 1000 to it:
  // 500 becomes 1500. No report id comes with a failure.
  EXPECT_EQ(1500, listener.results[1].error);
  EXPECT_EQ("", listener.results[1].id);
  EXPECT_EQ(8, listener.results[1].user_value);

  // An e-mail text that carries the form's boundary cannot forge parts.
  LogCapture log(vesk_base::LS_ERROR);
  // With no save pending, the form is built during the call, so the error 4 is returned directly
  // and no signal follows.
  EXPECT_EQ(4, m->UploadLogs(
                   "call1",
                   "x\r\n--vesk-log-upload-0c8d1f2a7b3e4d5c6b7a8f9e0d1c2b\r\n",
                   10));
  EXPECT_TRUE(log.Contains("Failed to add upload parameters to multipart stream"));

  // A tag that was never saved: nothing is sent.
  EXPECT_EQ(2, m->UploadLogs("never", "", 9));
  // Gives an upload that was started by mistake about 200 ms to show itself; both counts must
  // still be 2, from the two accepted requests above.
  for (int i = 0; i < 20; ++i) vesk_base::Thread::Current()->ProcessMessages(10);
  EXPECT_EQ(2u, listener.results.size());
  EXPECT_EQ(2u, server_.Requests().size());
}

TEST_F(LogUploadTest, BodyStaysWithinTheLimit) {
  std::unique_ptr<TestLogManager> m = Open();
  UploadListener listener;
  m->SignalUploadComplete.connect(&listener, &UploadListener::OnComplete);

  // The form's own bytes, measured with a small log (all names are of one
  // length, so the part headers are too).
  WriteKeptLog("probe", 1000);
  ASSERT_EQ(0, m->UploadLogs("probe", "", 1));
  ASSERT_TRUE(WaitForResults(&listener, 1));
  std::vector<Json::Value> requests = server_.Requests();
  ASSERT_EQ(1u, requests.size());
  int length = 0;
  ASSERT_TRUE(vesk_base::GetIntFromJsonObject(requests[0], "length", &length));
  // What the body holds besides the 1000 bytes of the log: the text fields, part headers and
  // boundaries.
  const size_t overhead = static_cast<size_t>(length) - 1000;

  // "fits1" brings the body to exactly 10000000 bytes and is still sent, one byte more is left
  // out, and "big01" exceeds the limit by itself.
  struct Case {
    const char* name;
    size_t size;
    bool included;
  } cases[] = {
      {"fits1", 10000000 - overhead, true},
      {"over1", 10000000 - overhead + 1, false},
      {"big01", 12000000, false},
  };
  size_t n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteKeptLog(c.name, c.size);
    LogCapture log(vesk_base::LS_WARNING);
    // A log that is too large is not an error: the form is sent without it and the upload
    // succeeds.
    ASSERT_EQ(0, m->UploadLogs(c.name, "", 2));
    // |n| starts at 1 for the probe and counts results and server requests alike, so it is raised
    // once per case and used again below.
    ASSERT_TRUE(WaitForResults(&listener, ++n));
    EXPECT_EQ(0, listener.results.back().error);
    requests = server_.Requests();
    ASSERT_EQ(n, requests.size());
    const Json::Value& r = requests.back();
    ASSERT_TRUE(vesk_base::GetIntFromJsonObject(r, "length", &length));
    EXPECT_LE(length, 10000000);
    // Five text fields are sent in either case; the sixth part is the log.
    EXPECT_EQ(c.included ? 6u : 5u, r["parts"].size());
    EXPECT_EQ(!c.included, log.Contains("Skip file: " + SavedLog(c.name) +
                                        ", which is too large to upload."));
    unlink(SavedLog(c.name).c_str());
  }
}

}  // namespace
}  // namespace ostin
