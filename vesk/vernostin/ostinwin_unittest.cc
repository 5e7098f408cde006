/*
 * Runs OstinWin's real Init, Run and Shutdown against platform test hooks and checks the outcome
 * through return values, flags and captured log text. The fixture gives each test a scratch home
 * and a log string, and resets the socket, COM and version hooks afterwards, because they outlive
 * a single test. Tests that call Init also remove the crash handlers, and do so after the
 * application has shut down or gone.
 */
#include "vesk/vernostin/ostinwin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/crashhandler.h"
#include "platform/firewall.h"
#include "platform/socketstartup.h"
#include "platform/threads.h"
#include "platform/versionrecord.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/thread.h"
#include "vesk/base/win32socketserver.h"
#include "vesk/vernostin/ostinprocmanager.h"
#include "vesk/vernostin/scratchhome_testutil.h"
#include "vesk/vernostin/veskhostmain.h"

namespace ostin {
namespace {

// The process application with the slots the hidden window drives counted
// instead of acted on.
class CountingWin : public OstinWin {
 public:
  void OnGracefulShutdown() override { ++sheds; }
  void OnSleep() override { ++sleeps; }
  void OnResume() override { ++resumes; }

  // Plain ints are enough: the slots run on the thread inside Run, and the test reads the counts
  // on that same thread after Run returns.
  int sheds = 0;
  int sleeps = 0;
  int resumes = 0;
};

class OstinWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.ok());
    // LS_INFO, because the window's "Received ..." lines and the "adding exception" line are
    // logged at that level.
    vesk_base::LogMessage::AddLogToStream(&log_stream_, vesk_base::LS_INFO);
  }
  void TearDown() override {
    // The logger holds a pointer to the stream, so it must let go before the fixture's members are
    // destroyed.
    vesk_base::LogMessage::RemoveLogToStream(&log_stream_);
    platform::SetSocketStartupErrorForTesting(0);
    platform::SetComInitializeResultForTesting(0);
    platform::SetVersionRecordFailureForTesting(
        platform::VersionRecordCall::kNone);
  }

  testing_util::ScratchHome home_;
  std::string log_;
  // Writes into log_, so it has to be declared after it.
  vesk_base::StringStream log_stream_{log_};
};

TEST_F(OstinWinTest, IsTheProcessApplicationWhileItLives) {
  // Also shows that no earlier test left an application behind.
  EXPECT_EQ(nullptr, OstinWin::Instance());
  {
    CountingWin app;
    EXPECT_EQ(&app, OstinWin::Instance());
  }
  EXPECT_EQ(nullptr, OstinWin::Instance());
}

TEST_F(OstinWinTest, HiddenWindowRoutesCloseShedAndPowerMessages) {
  vesk_base::Thread* main_thread =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  // Gives this thread a message-pumping socket server, which the loop inside Run needs to deliver
  // the window's messages.
  vesk_base::Win32SocketServer socket_server(main_thread);
  vesk_base::ScopedSocketServer scoped(&socket_server);
  CountingWin app;

  // Another thread finds the window as other processes do, by class and
  // title, and posts to it while the loop runs.
  std::atomic<bool> found{false};
  std::thread poster([&] {
    platform::HWND window = nullptr;
    // Waits at most 6000 x 10 ms, about a minute, for Run to create the window.
    for (int i = 0; i < 6000 && !window; ++i) {
      window = platform::FindWindow(kHelperWindowClass, kHelperWindowTitle);
      if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!window) {
      // Ends the loop below so that the test fails instead of hanging.
      platform::PostMessage(socket_server.handle(), platform::WM_CLOSE, 0, 0);
      return;
    }
    found = true;
    using platform::WM_POWERBROADCAST;
    platform::PostMessage(window, WM_POWERBROADCAST, platform::PBT_APMSUSPEND, 0);
    platform::PostMessage(window, WM_POWERBROADCAST,
                          platform::PBT_APMRESUMESUSPEND, 0);
    platform::PostMessage(window, WM_POWERBROADCAST,
                          platform::PBT_APMRESUMECRITICAL, 0);
    platform::PostMessage(window, WM_POWERBROADCAST, 10, 0);  // not handled
    platform::PostMessage(window, OstinWin::kShedMsg, 0, 0);
    // Must be posted last: messages from one thread to one window arrive in order, so everything
    // above is handled before the loop is told to quit.
    platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(0, app.Run());
  poster.join();

  ASSERT_TRUE(found);
  EXPECT_EQ(1, app.sleeps);
  // One for PBT_APMRESUMESUSPEND and one for PBT_APMRESUMECRITICAL.
  EXPECT_EQ(2, app.resumes);
  EXPECT_EQ(1, app.sheds);
  // Run has destroyed and released the window, so neither the application nor a search by class
  // and title finds it.
  EXPECT_EQ(nullptr, app.window_handle());
  EXPECT_EQ(nullptr,
            platform::FindWindow(kHelperWindowClass, kHelperWindowTitle));
  for (const char* line :
       {"Received PBT_APMSUSPEND", "Received PBT_APMRESUMESUSPEND",
        "Received PBT_APMRESUMECRITICAL", "Received kShedMsg",
        "Received kCloseMsg"}) {
    EXPECT_NE(std::string::npos, log_.find(line)) << line;
  }
}

TEST_F(OstinWinTest, StartUpFailuresEndWithMinusOne) {
  struct Case {
    const char* name;
    platform::VersionRecordCall version_failure;
    int socket_error;
    int32_t com_result;
    const char* line;  // null: nothing is logged yet at that point
  };
  // One failing step per case, in the order Init reaches them. The COM line prints the code as a
  // signed number: 0x80004005 is 2147500037, less 4294967296 gives -2147467259.
  const Case cases[] = {
      {"version", platform::VersionRecordCall::kQueryValue, 0, 0, nullptr},
      {"sockets", platform::VersionRecordCall::kNone, 10091, 0,
       "Couldn't initialize sockets, err=10091"},
      {"com", platform::VersionRecordCall::kNone, 0,
       static_cast<int32_t>(0x80004005u),
       "Failed to initialize COM with hr -2147467259"},
  };
  for (const Case& c : cases) {
    log_.clear();
    // All three hooks are set each time, so the failure of the previous case does not carry over.
    platform::SetVersionRecordFailureForTesting(c.version_failure);
    platform::SetSocketStartupErrorForTesting(c.socket_error);
    platform::SetComInitializeResultForTesting(c.com_result);
    {
      CountingWin app;
      app.set_module_handle(HelperModuleHandle());
      EXPECT_EQ(OstinBase::kResultFailed, app.Init()) << c.name;
      EXPECT_FALSE(app.initialized()) << c.name;
      EXPECT_FALSE(app.holds_instance_lock()) << c.name;
      if (c.line) {
        EXPECT_NE(std::string::npos, log_.find(c.line)) << c.name;
      }
    }
    // The sockets and COM cases fail after Init has installed the crash handler; the version case
    // fails before that.
    platform::UninstallCrashHandlers();
  }
}

TEST_F(OstinWinTest, FullStartUpAndShutdown) {
  CountingWin app;
  app.set_module_handle(HelperModuleHandle());
  ASSERT_EQ(OstinBase::kResultOk, app.Init());
  EXPECT_TRUE(app.initialized());
  // This platform's firewall is turned off: TCP ports may listen, and
  // start-up tells of no firewall failure.
  EXPECT_TRUE(app.firewall_ok());
  // "WinFirewall" would match a failed Initialize or AddApplication, "firewall exception" a failed
  // query.
  EXPECT_EQ(std::string::npos, log_.find("WinFirewall"));
  EXPECT_EQ(std::string::npos, log_.find("firewall exception"));
  app.Shutdown();
  EXPECT_FALSE(app.initialized());
  platform::UninstallCrashHandlers();
}

TEST_F(OstinWinTest, FirewallExceptionDecidesWhetherTcpListeningIsOk) {
  std::string exe;
  ASSERT_TRUE(platform::GetModuleFileName(nullptr, &exe));
  struct Case {
    const char* name;
    platform::FwResult manager_result;
    bool enabled;
    bool listed;
    platform::FwResult query_result;
    platform::FwResult add_result;
    bool ok;
    const char* line;  // null: none of the lines below
  };
  const platform::FwResult kFail = platform::kFwFail;
  // Follows each branch of Init's firewall step. With "add fails" the second query still finds the
  // program unlisted and the flag drops; with the firewall off that query is never made and the
  // flag stays true. "query fails" never tries to add, so the flag keeps its initial true.
  const Case cases[] = {
      {"no firewall", kFail, true, false, 0, 0, false,
       "WinFirewall::Initialize failed with hr "},
      {"listed", 0, true, true, 0, 0, true, nullptr},
      {"added", 0, true, false, 0, 0, true,
       "We are not currently authorized, adding exception."},
      {"add fails", 0, true, false, 0, kFail, false,
       "WinFirewall::AddApplication failed with hr "},
      {"add fails, firewall off", 0, false, false, 0, kFail, true,
       "WinFirewall::AddApplication failed with hr "},
      {"query fails", 0, true, false, kFail, 0, true,
       "Unable to query firewall exception."},
  };
  for (const Case& c : cases) {
    log_.clear();
    platform::FakeFirewall firewall;
    firewall.state().manager_result = c.manager_result;
    firewall.state().enabled = c.enabled;
    firewall.state().query_result = c.query_result;
    firewall.state().add_result = c.add_result;
    // Keyed by the executable's path, which is what Init asks the firewall about.
    if (c.listed) firewall.state().applications[exe] = {exe, "listed", true};
    // The factory belongs to this case's fake, so it is taken out again below before the fake goes
    // out of scope.
    platform::SetFirewallManagerFactoryForTesting(firewall.Factory());
    {
      CountingWin app;
      app.set_module_handle(HelperModuleHandle());
      // Start-up succeeds in every case: firewall trouble only changes firewall_ok().
      ASSERT_EQ(OstinBase::kResultOk, app.Init()) << c.name;
      EXPECT_EQ(c.ok, app.firewall_ok()) << c.name;
      if (c.line) {
        EXPECT_NE(std::string::npos, log_.find(c.line)) << c.name;
      } else {
        // Reached only by the "listed" case, where Init should neither fail nor try to add
        // anything.
        EXPECT_EQ(std::string::npos, log_.find("WinFirewall")) << c.name;
        EXPECT_EQ(std::string::npos, log_.find("adding exception")) << c.name;
      }
      app.Shutdown();
    }
    platform::SetFirewallManagerFactoryForTesting(nullptr);
    // Start-up lets go of the firewall objects again.
    EXPECT_EQ(0, firewall.state().objects_alive) << c.name;
    platform::UninstallCrashHandlers();
  }
}

}  // namespace
}  // namespace ostin
