/*
 * Owns the helper's parts and wires them together by signals. Init reads the watchdog settings,
 * handles the kill flags, takes the single-instance lock, connects the slots, then starts the
 * watchdog, the media thread and finally the listener. Run then blocks in the main loop until
 * Quit, which is reached from the session handler, a graceful shutdown or the loss of the last
 * page connection. Shutdown reverses the start-up when initialized_ says it completed. Most slots
 * run on the main thread, but the watchdog's timeout arrives on its own thread.
 */
#include "vesk/vernostin/ostinbase.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "vesk/base/logging.h"
#include "vesk/base/randomstring.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/session/phone/srtpfilter.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/idlemonitor.h"
#include "vesk/vernostin/jinglemessagehandler.h"
#include "vesk/vernostin/logmanager.h"
#include "vesk/vernostin/optionsmessagehandler.h"
#include "vesk/vernostin/ostinchannelmanager.h"
#include "vesk/vernostin/ostinprocmanager.h"
#include "vesk/vernostin/settingsstore.h"
#include "vesk/vernostin/singleinstancelock.h"
#include "vesk/vernostin/systemsnapshotter.h"
#include "vesk/vernostin/utilitymessagehandler.h"
#include "vesk/vernostin/versioninfo.h"
#include "vesk/vernostin/watchdog.h"

// Either flag makes Init ask the other helpers to end and return kResultKilled. With both set,
// killnow decides and the request is immediate.
DEFINE_bool(kill, false, "");
DEFINE_bool(killnow, false, "");
// The string flags default to empty because GetSetting takes an empty flag as not given and goes
// on to the settings store.
DEFINE_string(logfile, "", "switch for specifying local log file");
DEFINE_string(loglevel, "", "logging level for local logs");
DEFINE_string(voice_loglevel, "", "logging level for voice engine");
DEFINE_string(voice_logfilter, "", "logging filter for voice engine");
DEFINE_string(video_loglevel, "", "logging level for video engine");
DEFINE_string(video_logfilter, "", "logging filter for video engine");
// Used from 1 to 4096; StartListener replaces other values with the listener's default.
DEFINE_int(page_output_limit_mb, 32,
           "unsent MiB a page connection may hold before it is closed");
DEFINE_int(page_auth_timeout_ms, 10000,
           "ms a page connection has to give its cookie before it is closed");

namespace ostin {

using vesk_base::LogMessage;

// Has external linkage although it is const, because the header declares it extern.
const char kLogProductName[] = "Orvane_Vesk_Plugin";

namespace {

// These names have no flag of their own, so they are read from the store directly; GetSetting
// would return an empty string for them.
const char kWatchdogTimeoutSetting[] = "watchdog_timeout";
const char kWatchdogPercentSetting[] = "watchdog_percent";
const char kAsyncLoggingSetting[] = "async_logging";

}  // namespace

// SRTP's one-time set-up, run on the media thread while no call needs it,
// so that the first call does not wait for it there.
class SrtpStartUp : public vesk_base::MessageHandler {
 public:
  void OnMessage(vesk_base::Message* /*msg*/) override {
    if (!phone::SrtpSession::Prepare()) {
      LOG(LS_WARNING) << "SRTP set-up at start-up failed; the first call "
                         "tries again";
    }
  }
};

// Members are built in the header's declaration order, not the order written here. Each raw
// pointer passed on must come from a member declared earlier, and destruction in reverse then
// removes the handlers before the channel manager, settings and logs they were given. Moving a
// declaration can break both.
OstinBase::OstinBase()
    : main_thread_(vesk_base::Thread::Current()),
      srtp_start_up_(std::make_unique<SrtpStartUp>()),
      media_thread_(std::make_unique<vesk_base::ComThread>()),
      version_info_(std::make_unique<VersionInfo>()),
      settings_(std::make_unique<SettingsStore>()),
      log_manager_(std::make_unique<LogManager>(
          settings_.get(), version_info_.get(), kLogProductName)),
      idle_monitor_(std::make_unique<IdleMonitor>()),
      channel_manager_(
          std::make_unique<OstinChannelManager>(
              media_thread_.get(), settings_.get(), idle_monitor_.get())),
      instance_lock_(std::make_unique<SingleInstanceHolder>()),
      listener_(std::make_unique<BrowserListener>(main_thread_)),
      utility_handler_(std::make_unique<UtilityMessageHandler>(
          channel_manager_.get(), version_info_.get())),
      session_handler_(std::make_unique<JingleMessageHandler>(
          channel_manager_.get(), settings_.get(), log_manager_.get(),
          idle_monitor_.get(), version_info_.get())),
      options_handler_(
          std::make_unique<OptionsMessageHandler>(channel_manager_.get())),
      watchdog_(std::make_unique<Watchdog>()),
      snapshotter_(std::make_unique<SystemSnapshotter>()) {}

// Defined here because the header only forward-declares the owned types, and unique_ptr needs them
// complete to delete them.
OstinBase::~OstinBase() = default;

// The conversion from ComThread to its base Thread needs the full class, which the header does not
// have.
vesk_base::Thread* OstinBase::media_thread() const {
  return media_thread_.get();
}

bool OstinBase::holds_instance_lock() const { return instance_lock_->held(); }

int OstinBase::Init() {
  vesk_base::InitRandom(static_cast<int>(vesk_base::Time()));

  // The default goes in first, so a setting that is absent from the store leaves it in place.
  watchdog_timeout_ = kDefaultWatchdogTimeoutMs;
  settings_->GetInt(kWatchdogTimeoutSetting, &watchdog_timeout_);
  watchdog_percent_ = kDefaultWatchdogPercent;
  settings_->GetInt(kWatchdogPercentSetting, &watchdog_percent_);

  // Comes before the lock is taken, so a helper started only to end others never holds it and
  // starts no threads.
  if (FLAG_kill || FLAG_killnow) {
    KillOtherProcesses(FLAG_killnow);
    return kResultKilled;
  }

  // A second helper stops here, before it connects or starts anything.
  if (!EnsureSingleInstance()) return kResultAlreadyRunning;

  // The TLS provider of this platform needs no process-wide set-up: it is
  // ready on first use, so there is no failure to report here.

  if (!snapshotter_->Init()) {
    LOG(LS_WARNING) << "Unable to fully initialize system snapshot class";
  }

  // Slots are connected before the watchdog and listener start, so an early ping or connection
  // already finds its receiver.
  ConnectSignals();

  if (!watchdog_->Start(main_thread_, watchdog_timeout_)) {
    // Only possible with a watchdog_timeout setting that is not positive.
    LOG(LS_WARNING) << "Watchdog not started, timeout " << watchdog_timeout_;
  }

  if (!StartMediaThread()) {
    LOG(LS_ERROR) << "Failed to start media thread";
    return kResultFailed;
  }
  // Posted before the listener starts, so no page can cause media work that is queued ahead of it.
  // The thread gets a raw pointer to a member that outlives it.
  media_thread_->Post(srtp_start_up_.get());
  if (!StartListener()) {
    LOG(LS_ERROR) << "Failed to start listener";
    return kResultFailed;
  }
  // Set only after the last step has succeeded; Shutdown uses it to decide whether there are parts
  // to stop.
  initialized_ = true;
  return kResultOk;
}

// Pointers to virtual members dispatch to the override, so a derived class replaces a slot by
// overriding it, without connecting again.
void OstinBase::ConnectSignals() {
  listener_->SignalActiveConnectionChanged.connect(
      this, &OstinBase::OnActiveConnectionChanged);
  listener_->SignalConnectionListEmpty.connect(this, &OstinBase::StopListener);
  // The session handler registers first, so that its bindings run before
  // the utility handler's ("vn" fills the experiments the reply needs).
  session_handler_->Start(listener_.get());
  // The value is passed on once, so a derived class has to call set_firewall_ok before Init
  // reaches this point.
  session_handler_->SetAllowTcpListen(firewall_ok_);
  session_handler_->SignalInitiate.connect(this, &OstinBase::OnCallInitiated);
  session_handler_->SignalReadyToExit.connect(this, &OstinBase::Quit);
  utility_handler_->RegisterHandlers(listener_.get());
  options_handler_->Register(listener_.get());
  watchdog_->SignalPing.connect(this, &OstinBase::UpdateSystemSnapshot);
  watchdog_->SignalTimeout.connect(this, &OstinBase::OnWatchdogTimeout);
}

bool OstinBase::StartMediaThread() {
  media_thread_->SetPriority(vesk_base::PRIORITY_HIGH);
  return media_thread_->Start();
}

bool OstinBase::StartListener() {
  // Bounded before use: a limit of 0 or less falls back to the default.
  const int limit_mb = FLAG_page_output_limit_mb;
  // Widened before multiplying, since 2048 MiB is already 2^31 bytes, too large for a 32-bit int.
  // The default of 32 gives 33554432 bytes. A value above 4096 also falls back to the listener's
  // default.
  listener_->set_max_pending_output(
      limit_mb > 0 && limit_mb <= 4096
          ? static_cast<size_t>(limit_mb) * 1024 * 1024
          : BrowserListener::kDefaultMaxPendingOutput);
  const int timeout_ms = FLAG_page_auth_timeout_ms;
  listener_->set_auth_timeout_ms(timeout_ms > 0
                                     ? timeout_ms
                                     : BrowserListener::kDefaultAuthTimeoutMs);
  return listener_->Start();
}

int OstinBase::Run() {
  LOG_F(LS_VERBOSE);
  main_thread_->Run();
  return 0;
}

// The sources of work stop first: calls, then page connections, then the media thread. The lock is
// released last, so another helper can start only once this one has stopped listening. Clearing
// initialized_ makes a second call skip these steps, while the logs are shut down on each call,
// also after an Init that did not complete.
void OstinBase::Shutdown() {
  LOG_F(LS_VERBOSE);
  if (initialized_) {
    if (session_handler_->started()) session_handler_->Stop();
    listener_->Stop();
    media_thread_->Stop();
    watchdog_->Stop();
    AllowOtherInstances();
    initialized_ = false;
  }
  log_manager_->Shutdown();
}

bool OstinBase::EnsureSingleInstance() {
  LOG_F(LS_VERBOSE);
  if (!instance_lock_->Take(std::string())) {
    LOG_F(LS_WARNING) << "Instance already running";
    return false;
  }
  return true;
}

void OstinBase::AllowOtherInstances() {
  LOG_F(LS_VERBOSE);
  if (instance_lock_->held()) {
    instance_lock_->Release();
  } else {
    LOG(LS_ERROR) << "Doesn't own lock; Ignored";
  }
}

void OstinBase::KillOtherProcesses(bool immediate) {
  const int killed = OstinProcManager::KillAll(true, immediate);
  LOG(LS_INFO) << "Killed " << killed << " ostin process(es)";
}

// Connected in ConnectSignals but empty, as a hook for derived classes.
void OstinBase::OnCallInitiated(const std::string&, bool, bool) {}

void OstinBase::OnActiveConnectionChanged(BrowserConnection*) {}

void OstinBase::OnGracefulShutdown() {
  LOG(LS_INFO) << "Graceful shutdown requested.";
  // The pages with calls are asked to end them; the handler's ready-to-exit
  // signal (at once when there is no call) reaches Quit.
  if (session_handler_->started()) {
    session_handler_->BeginGracefulShutdown();
  } else {
    // An unstarted session handler would not signal ready-to-exit, so the loop is ended directly.
    Quit();
  }
}

void OstinBase::OnSleep() {
  LOG(LS_INFO) << "The system is going to sleep.";
  session_handler_->TerminateAll();
  // Only the watchdog's thread is stopped. OnResume starts it again without passing a timeout, so
  // the one given in Init stays in force.
  watchdog_->StopThread();
  snapshotter_->OnSleep();
}

void OstinBase::OnResume() {
  LOG(LS_INFO) << "The system has resumed from sleep.";
  // The snapshotter is told first, because a restarted watchdog can ping again and each ping takes
  // a sample.
  snapshotter_->OnWake();
  // Covers a resume that had no sleep before it: the running thread is stopped and started afresh.
  if (watchdog_->running()) watchdog_->StopThread();
  watchdog_->StartThread();
}

void OstinBase::UpdateSystemSnapshot() { snapshotter_->Sample(); }

// Runs on the watchdog's thread while the main thread is stuck, so an override must not wait for
// the main thread and must guard what it shares with it.
void OstinBase::OnWatchdogTimeout() {
  LOG(LS_ERROR) << "Watchdog timed out; terminating process";
  // The draw is 0 to 99, and a snapshot is reported when it is below the percentage. The default
  // of 1 reports for a draw of 0 alone, about one timeout in a hundred; 100 reports each time, and
  // 0 or less never does.
  const int draw = static_cast<int>(vesk_base::CreateRandomId() % 100);
  if (draw < watchdog_percent_) {
    std::map<std::string, std::string> snapshot;
    snapshotter_->TakeSnapshot(&snapshot);
    ReportSystemSnapshot(snapshot);
  }
}

void OstinBase::ReportSystemSnapshot(
    const std::map<std::string, std::string>&) {}

// Stops listening before the loop ends; Shutdown later calls Stop on the listener again.
void OstinBase::StopListener() {
  listener_->Stop();
  Quit();
}

std::string OstinBase::GetSetting(const std::string& name,
                                  const std::string& default_value) {
  const vesk_base::Flag* flag = vesk_base::FlagList::Lookup(name.c_str());
  // An unregistered name returns here, so even the caller's default is ignored.
  if (!flag) return std::string();
  if (flag->type() == vesk_base::Flag::STRING) {
    const char* value = *flag->string_variable();
    if (value && *value) return value;
  }
  std::string stored;
  // A stored value wins over the default even when it is empty. With no flag value and nothing
  // stored, "voice_loglevel" yields the "LS_WARNING" that SetUpLogging passes.
  if (settings_->GetString(name, &stored)) return stored;
  return default_value;
}

int OstinBase::GetLogLevelSetting(const std::string& name,
                                  const std::string& default_value) {
  std::string text = GetSetting(name, default_value);
  // The character is taken as unsigned because toupper is undefined for negative values other than
  // EOF. "ls_verbose" becomes "LS_VERBOSE" before parsing.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(std::toupper(c));
  });
  return LogMessage::ParseLogSeverity(text);
}

// Init does not call this, so a derived class has to. Asynchronous logging needs a stored value
// other than 0.
void OstinBase::SetUpLogging() {
  int async_setting = 0;
  const bool async =
      settings_->GetInt(kAsyncLoggingSetting, &async_setting) &&
      async_setting != 0;
  // No default level is given, so without a flag or a stored level the application log is off,
  // while the two engines below fall back to warnings.
  log_manager_->OpenAppLog(GetSetting("logfile"),
                           GetLogLevelSetting("loglevel"), async);
  channel_manager_->SetVoiceLogging(
      GetLogLevelSetting("voice_loglevel", "LS_WARNING"),
      GetSetting("voice_logfilter"));
  channel_manager_->SetVideoLogging(
      GetLogLevelSetting("video_loglevel", "LS_WARNING"),
      GetSetting("video_logfilter"));
  log_manager_->StartDiagnosticLog(vesk_base::LS_INFO, false, async);
}

}  // namespace ostin
