#include "vesk/vernostin/ostinbase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vesk/base/filesystem.h"
#include "vesk/base/logging.h"
#include "vesk/base/pathname.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/srtpfilter.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/jinglemessagehandler.h"
#include "vesk/vernostin/ostinapp.h"
#include "vesk/vernostin/pagereference_testutil.h"
#include "vesk/vernostin/scratchhome_testutil.h"
#include "vesk/vernostin/settingsstore.h"
#include "vesk/vernostin/watchdog.h"

namespace ostin {
namespace {

// The portable application with the process-level actions recorded instead
// of done.
class TestApp : public OstinApp {
 public:
  void Quit() override { ++quits; }
  void KillOtherProcesses(bool immediate) override {
    kills.push_back(immediate);
  }
  void OnWatchdogTimeout() override {
    OstinApp::OnWatchdogTimeout();
    std::lock_guard<std::mutex> lock(mutex);
    ++timeouts;
    changed.notify_all();
  }
  void ReportSystemSnapshot(
      const std::map<std::string, std::string>& values) override {
    std::lock_guard<std::mutex> lock(mutex);
    snapshot = values;
  }
  bool StartMediaThread() override {
    return fail_media_thread ? false : OstinApp::StartMediaThread();
  }
  bool StartListener() override {
    return fail_listener ? false : OstinApp::StartListener();
  }

  int quits = 0;
  std::vector<bool> kills;
  bool fail_media_thread = false;
  bool fail_listener = false;

  std::mutex mutex;
  std::condition_variable changed;
  int timeouts = 0;  // guarded by mutex
  std::map<std::string, std::string> snapshot;  // guarded by mutex
};

// Posted behind what a thread has queued; Wait (once) returns when it ran.
class OstinBaseQueueMark : public vesk_base::MessageHandler {
 public:
  void OnMessage(vesk_base::Message* /*msg*/) override { ran_.set_value(); }
  void Wait() { ran_.get_future().wait(); }

 private:
  std::promise<void> ran_;
};

class OstinBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.ok());
    vesk_base::Filesystem* fs = vesk_base::Filesystem::default_filesystem();
    fs->SetOrganizationName("Orvane");
    fs->SetApplicationName("Orvane Vesk Plugin");
    vesk_base::LogMessage::AddLogToStream(&log_stream_, vesk_base::LS_INFO);
  }
  void TearDown() override {
    vesk_base::LogMessage::RemoveLogToStream(&log_stream_);
    FLAG_kill = false;
    FLAG_killnow = false;
    FLAG_logfile = "";
  }

  bool PortFileExists(const char* name) {
    vesk_base::Pathname folder;
    if (!vesk_base::Filesystem::default_filesystem()->GetAppDataFolder(&folder,
                                                                      true)) {
      return false;
    }
    return std::filesystem::exists(folder.pathname() + name);
  }

  testing_util::ScratchHome home_;
  std::string log_;
  vesk_base::StringStream log_stream_{log_};
};

TEST_F(OstinBaseTest, SessionHandlerRunsWithTheListener) {
  TestApp app;
  EXPECT_FALSE(app.session_handler()->started());
  ASSERT_EQ(OstinBase::kResultOk, app.Init());
  EXPECT_TRUE(app.session_handler()->started());
  // Without a call, a graceful shutdown ends the helper at once.
  app.OnGracefulShutdown();
  EXPECT_TRUE(app.session_handler()->shutting_down());
  EXPECT_EQ(1, app.quits);
  app.Shutdown();
  EXPECT_FALSE(app.session_handler()->started());
}

TEST_F(OstinBaseTest, InitStartsThePartsAndShutdownStopsThem) {
  TestApp app;
  ASSERT_TRUE(app.settings()->SetInt("watchdog_timeout", 123456));
  ASSERT_TRUE(app.settings()->SetInt("watchdog_percent", 7));
  ASSERT_EQ(OstinBase::kResultOk, app.Init());
  EXPECT_TRUE(app.initialized());
  EXPECT_TRUE(app.holds_instance_lock());
  EXPECT_EQ(123456, app.watchdog_timeout());
  EXPECT_EQ(7, app.watchdog_percent());
  EXPECT_TRUE(app.watchdog()->running());
  EXPECT_EQ(123456, app.watchdog()->timeout());
  EXPECT_TRUE(app.media_thread()->started());
  // SRTP's one-time set-up runs on the media thread before any call: it is
  // done once what the media thread had queued has run.
  {
    OstinBaseQueueMark mark;
    app.media_thread()->Post(&mark);
    mark.Wait();
  }
  EXPECT_TRUE(phone::SrtpSession::prepared());
  EXPECT_TRUE(PortFileExists("veskhost_port"));
  EXPECT_TRUE(PortFileExists("veskhost_ws_port"));

  // A second application of the same user refuses to start.
  {
    TestApp second;
    EXPECT_EQ(OstinBase::kResultAlreadyRunning, second.Init());
    EXPECT_NE(std::string::npos, log_.find("Instance already running"));
    EXPECT_FALSE(second.initialized());
  }

  // The last page connection going away stops listening and quits.
  app.listener()->SignalConnectionListEmpty();
  EXPECT_EQ(1, app.quits);
  EXPECT_FALSE(PortFileExists("veskhost_port"));

  app.Shutdown();
  EXPECT_FALSE(app.initialized());
  EXPECT_FALSE(app.holds_instance_lock());
  EXPECT_FALSE(app.watchdog()->running());
  EXPECT_FALSE(app.media_thread()->started());

  // The lock is free again.
  TestApp next;
  EXPECT_EQ(OstinBase::kResultOk, next.Init());
  next.Shutdown();
}

// The page reference (docs/page-api.md) names every method the helper's
// handlers register and every kind of message its sources send, and none
// that the helper does not know.
TEST_F(OstinBaseTest, PageReferenceNamesTheHelpersMethodsAndMessages) {
  const std::string reference = testing_util::ReadPageReference();
  ASSERT_FALSE(reference.empty()) << "docs/page-api.md cannot be read";
  TestApp app;
  ASSERT_EQ(OstinBase::kResultOk, app.Init());
  const std::vector<std::string> names = app.listener()->method_names();
  app.Shutdown();
  // What the helper has and the reference lacks, and the other way round.
  auto expect_same = [&reference](const std::set<std::string>& helper,
                                  const char* section) {
    const std::set<std::string> named =
        testing_util::ReferenceNames(reference, section);
    EXPECT_EQ("", testing_util::Missing(helper, named))
        << "missing from \"" << section << "\" of the reference";
    EXPECT_EQ("", testing_util::Missing(named, helper))
        << "in \"" << section << "\" of the reference, unknown to the helper";
  };
  expect_same({names.begin(), names.end()}, "Methods a page sends");

  std::vector<std::string> unread;
  std::set<std::string> sent = testing_util::SentKindsInSources(&unread);
  std::string unread_text;
  for (const std::string& call : unread) unread_text += "\n  " + call;
  EXPECT_TRUE(unread.empty()) << "messages whose kind is no literal:" << unread_text;
  // The scan found the sources.
  EXPECT_TRUE(sent.count("vn") && sent.count("fe") && sent.count("o-ready"));
  // A page's own broadcast goes on to its user's other pages as it came: no
  // source builds it.
  sent.insert("connection-broadcast");
  expect_same(sent, "Messages the helper sends");
}

TEST_F(OstinBaseTest, WatchdogDefaultsWithoutSettings) {
  TestApp app;
  ASSERT_EQ(OstinBase::kResultOk, app.Init());
  EXPECT_EQ(60000, app.watchdog_timeout());
  EXPECT_EQ(1, app.watchdog_percent());
  app.Shutdown();
}

TEST_F(OstinBaseTest, KillFlagsAskTheOthersAndTakeNoLock) {
  struct Case {
    bool kill;
    bool killnow;
    bool immediate;
  };
  for (const Case& c : {Case{true, false, false}, Case{false, true, true},
                        Case{true, true, true}}) {
    FLAG_kill = c.kill;
    FLAG_killnow = c.killnow;
    TestApp app;
    EXPECT_EQ(OstinBase::kResultKilled, app.Init());
    ASSERT_EQ(1u, app.kills.size());
    EXPECT_EQ(c.immediate, app.kills[0]);
    EXPECT_FALSE(app.holds_instance_lock());
    EXPECT_FALSE(PortFileExists("veskhost_port"));
  }
}

TEST_F(OstinBaseTest, StartFailuresEndStartUpWithMinusOne) {
  struct Case {
    bool media_thread;
    bool listener;
    const char* line;
  };
  for (const Case& c : {Case{true, false, "Failed to start media thread"},
                        Case{false, true, "Failed to start listener"}}) {
    log_.clear();
    TestApp app;
    app.fail_media_thread = c.media_thread;
    app.fail_listener = c.listener;
    EXPECT_EQ(OstinBase::kResultFailed, app.Init()) << c.line;
    EXPECT_NE(std::string::npos, log_.find(c.line)) << c.line;
    EXPECT_FALSE(app.initialized());
  }
}

TEST_F(OstinBaseTest, WatchdogTimeoutOfABlockedMainThreadReachesTheApp) {
  TestApp app;
  ASSERT_TRUE(app.settings()->SetInt("watchdog_timeout", 50));
  ASSERT_TRUE(app.settings()->SetInt("watchdog_percent", 100));
  ASSERT_EQ(OstinBase::kResultOk, app.Init());
  {
    // This thread is the watched main thread: waiting here leaves the
    // watchdog's pings unanswered.
    std::unique_lock<std::mutex> lock(app.mutex);
    ASSERT_TRUE(app.changed.wait_for(lock, std::chrono::seconds(60),
                                     [&] { return app.timeouts > 0; }));
    // With a percent of 100 every timeout reports a snapshot.
    EXPECT_EQ(1u, app.snapshot.count("timeout_at"));
    EXPECT_EQ(1u, app.snapshot.count("mem"));
  }
  app.Shutdown();
  EXPECT_NE(std::string::npos,
            log_.find("Watchdog timed out; terminating process"));
}

TEST_F(OstinBaseTest, SleepStopsTheWatchdogAndResumeRestartsIt) {
  TestApp app;
  ASSERT_TRUE(app.settings()->SetInt("watchdog_timeout", 45000));
  ASSERT_EQ(OstinBase::kResultOk, app.Init());
  app.OnSleep();
  EXPECT_FALSE(app.watchdog()->running());
  app.OnResume();
  EXPECT_TRUE(app.watchdog()->running());
  EXPECT_EQ(45000, app.watchdog()->timeout());
  // Resuming a running watchdog restarts it.
  app.OnResume();
  EXPECT_TRUE(app.watchdog()->running());
  app.Shutdown();
}

TEST_F(OstinBaseTest, SettingLookupPrefersFlagThenStoreThenDefault) {
  TestApp app;
  ASSERT_TRUE(app.settings()->SetString("loglevel", "ls_verbose"));
  ASSERT_TRUE(app.settings()->SetString("not_a_flag", "stored"));

  // Neither flag nor store value: the default.
  EXPECT_EQ("LS_WARNING", app.GetSetting("voice_loglevel", "LS_WARNING"));
  // The store, when the flag is empty; levels are read in upper case.
  EXPECT_EQ("ls_verbose", app.GetSetting("loglevel", "LS_ERROR"));
  EXPECT_EQ(vesk_base::LS_VERBOSE, app.GetLogLevelSetting("loglevel"));
  // A non-empty flag wins over the store.
  FLAG_loglevel = "LS_ERROR";
  EXPECT_EQ("LS_ERROR", app.GetSetting("loglevel"));
  EXPECT_EQ(vesk_base::LS_ERROR, app.GetLogLevelSetting("loglevel"));
  FLAG_loglevel = "";
  // A name that is not a flag never reaches the store.
  EXPECT_EQ("", app.GetSetting("not_a_flag", "default"));
  // No level at all turns the output off.
  EXPECT_EQ(vesk_base::kLogSeverityNone, app.GetLogLevelSetting("logfile"));
}

}  // namespace
}  // namespace ostin
