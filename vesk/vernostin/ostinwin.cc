/*
 * Brings up the process-wide services the helper needs, runs the base class's loop around a hidden
 * window, and takes the services down again. Init goes in a fixed order (version record, logging,
 * crash handler, sockets, COM, firewall, then OstinApp::Init) and notes in flags what Shutdown and
 * the destructor must undo. While Run is active, messages to the hidden window become signals
 * wired to OstinBase's slots, and a close ends the loop. The module handle has to be set before
 * Init, which reads the version record from it.
 */
#include "vesk/vernostin/ostinwin.h"

#include <cstdlib>

#include "platform/desktop/termsignals.h"
#include "platform/socketstartup.h"
#include "platform/threads.h"
#include "platform/versionrecord.h"
#include "vesk/base/filesystem.h"
#include "vesk/base/logging.h"
#include "vesk/base/signals.h"
#include "vesk/base/win32window.h"
#include "vesk/base/winfirewall.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/minidump.h"
#include "vesk/vernostin/ostinprocmanager.h"
#include "vesk/vernostin/updatermark.h"
#include "vesk/vernostin/versioninfo.h"

namespace ostin {

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

// Not owned: the constructor sets it and the destructor clears it.
OstinWin* g_app = nullptr;

}  // namespace

// The hidden window: close, shed (graceful shutdown) and power messages.
class OstinWin::HostWindow : public vesk_base::Win32Window {
 public:
  // Run connects these to OstinBase before the window exists, so the first message already finds
  // its slot.
  sig::signal0<> SignalShed;
  sig::signal0<> SignalSuspend;
  sig::signal0<> SignalResume;

 protected:
  bool OnMessage(UINT msg, WPARAM wparam, LPARAM lparam,
                 LRESULT& result) override {
    switch (msg) {
      case platform::WM_CLOSE:
        LOG(LS_INFO) << "Received kCloseMsg";
        // Ends the loop without destroying the window, since the base handler is not called; Run
        // destroys it once the loop has returned.
        platform::PostQuitMessage(0);
        result = 0;
        return true;
      case kShedMsg:
        LOG(LS_INFO) << "Received kShedMsg";
        // Only signals: the loop goes on until something else quits it.
        SignalShed();
        result = 0;
        return true;
      case platform::WM_POWERBROADCAST:
        if (wparam == platform::PBT_APMSUSPEND) {
          LOG(LS_INFO) << "Received PBT_APMSUSPEND";
          SignalSuspend();
        } else if (wparam == platform::PBT_APMRESUMESUSPEND) {
          LOG(LS_INFO) << "Received PBT_APMRESUMESUSPEND";
          SignalResume();
        } else if (wparam == platform::PBT_APMRESUMECRITICAL) {
          LOG(LS_INFO) << "Received PBT_APMRESUMECRITICAL";
          // Both kinds of resume raise the same signal, so a suspend followed by both messages
          // gives one OnSleep and two OnResume calls.
          SignalResume();
        }
        // Every power event is answered with 1, including those that raise no signal, such as
        // wparam 10.
        result = 1;
        return true;
      default:
        return Win32Window::OnMessage(msg, wparam, lparam, result);
    }
  }
};

OstinWin::OstinWin() { g_app = this; }

OstinWin::~OstinWin() {
  // The crash reporter keeps a pointer to the version information, which
  // goes with this object.
  if (crash_version_set_) SetCrashVersionInfo(nullptr);
  // A later object may have taken the slot over; destroying the earlier one must not clear it.
  if (g_app == this) g_app = nullptr;
}

OstinWin* OstinWin::Instance() { return g_app; }

platform::HWND OstinWin::window_handle() const {
  return window_ ? window_->handle() : nullptr;
}

int OstinWin::Init() {
  // Comes first because the crash reports, the application names and the firewall entry all use
  // this record. Logging is not set up yet, so a failure here shows only in the return value.
  if (!version_info()->Init(module_)) return kResultFailed;
  SetCrashVersionInfo(version_info());
  crash_version_set_ = true;

  vesk_base::Filesystem* fs = vesk_base::Filesystem::default_filesystem();
  fs->SetApplicationName(version_info()->ProductName());
  fs->SetOrganizationName(version_info()->CompanyName());

  SetUpLogging();

  InstallCrashHandler(settings());

  // Threads made from here on inherit the priority; without the privilege to
  // raise it the helper runs at the normal one.
  platform::SetThreadPriority(platform::CurrentThreadId(),
                              platform::ThreadPriority::kAboveNormal);

  const int socket_error =
      platform::SocketStartup(platform::MakeSocketVersion(2, 2));
  if (socket_error != 0) {
    LOG(LS_ERROR) << "Couldn't initialize sockets, err=" << socket_error;
    return kResultFailed;
  }
  // Set only after success, so that Shutdown never cleans up sockets that did not start.
  sockets_started_ = true;

  const int32_t hr = platform::ComInitializeMultithreaded();
  // Only negative values are failures: 0x80004005 read as int32_t is -2147467259. Any other result
  // counts as started and is balanced by ComUninitialize in Shutdown.
  if (hr < 0) {
    LOG(LS_ERROR) << "Failed to initialize COM with hr " << hr;
    return kResultFailed;
  }
  com_started_ = true;

  vesk_base::WinFirewall firewall;
  // Starts as true and is cleared in two cases only: the firewall cannot be reached, or it is on
  // and still does not list this program after the attempt to add it. Neither stops start-up.
  set_firewall_ok(true);
  platform::FwResult fw_result = platform::kFwOk;
  if (!firewall.Initialize(&fw_result)) {
    LOG(LS_ERROR) << "WinFirewall::Initialize failed with hr " << fw_result;
    set_firewall_ok(false);
  } else {
    std::string path;
    platform::GetModuleFileName(nullptr, &path);
    const std::string& friendly_name = version_info()->ExecutableProductName();
    bool authorized = false;
    if (!firewall.QueryAuthorized(path, &authorized)) {
      LOG(LS_ERROR) << "Unable to query firewall exception.";
    } else if (!authorized) {
      LOG(LS_INFO) << "We are not currently authorized, adding exception.";
      if (!firewall.AddApplication(path, friendly_name, true, &fw_result)) {
        LOG(LS_ERROR) << "WinFirewall::AddApplication failed with hr "
                      << fw_result;
      }
      // Asks again instead of relying on AddApplication's result. If adding failed but the
      // firewall is off, Enabled() ends the test early and the flag stays true; a failed second
      // query leaves it true as well.
      if (firewall.Enabled() && firewall.QueryAuthorized(path, &authorized) &&
          !authorized) {
        set_firewall_ok(false);
      }
    }
  }

  const int result = OstinApp::Init();
  // The result is held back so that the firewall objects are released whether or not the base
  // start-up worked.
  firewall.Shutdown();
  return result;
}

int OstinWin::Run() {
  window_ = std::make_unique<HostWindow>();
  window_->SignalShed.connect(static_cast<OstinBase*>(this),
                              &OstinBase::OnGracefulShutdown);
  window_->SignalSuspend.connect(static_cast<OstinBase*>(this),
                                 &OstinBase::OnSleep);
  window_->SignalResume.connect(static_cast<OstinBase*>(this),
                                &OstinBase::OnResume);
  // A window that cannot be made only means nobody can find this helper.
  window_->Create(nullptr, kHelperWindowTitle, platform::WS_DISABLED, 0, 0, 0, 0,
                  0);
  // Termination signals reach the helper as a close of this window.
  platform::SetTermSignalTarget(window_->handle());
  // Nothing is handed to the window picker for the loop: its window is
  // pumped by the picker's own timer messages on this thread.
  OstinBase::Run();
  // Cleared before the window goes, so that a late termination signal is not sent to a destroyed
  // window.
  platform::SetTermSignalTarget(nullptr);
  if (window_->handle()) window_->Destroy();
  window_.reset();
  return 0;
}

// Undoes Init in reverse: the application first, while COM and sockets still work, then COM, then
// sockets. The flags make this fit an Init that stopped halfway, and a second call releases
// neither of them twice.
void OstinWin::Shutdown() {
  OstinApp::Shutdown();
  if (com_started_) {
    platform::ComUninitialize();
    com_started_ = false;
  }
  if (sockets_started_) {
    platform::SocketCleanup();
    sockets_started_ = false;
  }
}

// The quit message goes to the calling thread's queue, so this ends the loop only when called on
// the thread that runs it.
void OstinWin::Quit() { platform::PostQuitMessage(0); }

void OstinWin::OnCallInitiated(const std::string&, bool, bool) {
  // Failures are of no consequence to the call.
  WriteUpdaterDidRunMark();
}

// The argument is not used; the address comes from the listener's view of the active connection.
void OstinWin::OnActiveConnectionChanged(BrowserConnection*) {
  SetCrashReportEmail(listener()->ActiveConnectionJid());
}

void OstinWin::OnWatchdogTimeout() {
  OstinApp::OnWatchdogTimeout();
  ExitProcess(1);
}

void OstinWin::ReportSystemSnapshot(
    const std::map<std::string, std::string>& snapshot) {
  WriteDumpNow(snapshot);
}

// _Exit skips static destructors and atexit handlers, which could block on a thread that hangs.
void OstinWin::ExitProcess(int code) { std::_Exit(code); }

}  // namespace ostin
