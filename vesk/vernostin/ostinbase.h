// The portable part of the helper application: builds every long-lived part
// of the helper (settings, logs, channel manager, browser listener and its
// message handlers, watchdog, system snapshots), starts them in a fixed order,
// runs the main thread's message loop and takes everything down again.

#ifndef VESK_VERNOSTIN_OSTINBASE_H_
#define VESK_VERNOSTIN_OSTINBASE_H_

#include <map>
#include <memory>
#include <string>

#include "vesk/base/flags.h"
#include "vesk/base/signals.h"

namespace vesk_base {
class ComThread;
class Thread;
}  // namespace vesk_base

DECLARE_bool(kill);
DECLARE_bool(killnow);
DECLARE_string(logfile);
DECLARE_string(loglevel);
DECLARE_string(voice_loglevel);
DECLARE_string(voice_logfilter);
DECLARE_string(video_loglevel);
DECLARE_string(video_logfilter);

namespace ostin {

class BrowserConnection;
class BrowserListener;
class IdleMonitor;
class JingleMessageHandler;
class LogManager;
class OptionsMessageHandler;
class OstinChannelManager;
class SettingsStore;
class SingleInstanceHolder;
class SrtpStartUp;
class SystemSnapshotter;
class UtilityMessageHandler;
class VersionInfo;
class Watchdog;

// The log manager's product tag.
extern const char kLogProductName[];  // "Orvane_Vesk_Plugin"

class OstinBase : public sig::has_slots<> {
 public:
  // Defaults of the watchdog settings.
  static constexpr int kDefaultWatchdogTimeoutMs = 60000;
  static constexpr int kDefaultWatchdogPercent = 1;

  // Start-up results (also the process's exit code).
  enum : int {
    kResultOk = 0,
    kResultFailed = -1,
    kResultAlreadyRunning = 1,
    kResultKilled = 2,
  };

  // Builds the members; starts nothing. Call on the main thread.
  OstinBase();
  // Only destroys: Shutdown stops what Init started.
  ~OstinBase() override;

  OstinBase(const OstinBase&) = delete;
  OstinBase& operator=(const OstinBase&) = delete;

  // Portable start-up: one of the results above.
  virtual int Init();
  // Runs the main thread's message loop until it is told to quit; 0.
  virtual int Run();
  // Stops what Init started (when it completed) and closes the logs.
  virtual void Shutdown();
  // Ends the main thread's message loop.
  virtual void Quit() = 0;
  // Asks the other helpers of this user to end (|immediate|: close at once,
  // else shut down gracefully).
  virtual void KillOtherProcesses(bool immediate);

  // Slots.
  // The session handler started a call (arguments not used here).
  virtual void OnCallInitiated(const std::string& jid, bool is_video,
                               bool is_incoming);
  virtual void OnActiveConnectionChanged(BrowserConnection* connection);
  // Asks the pages to end their calls; quits once none is left.
  virtual void OnGracefulShutdown();
  virtual void OnSleep();
  virtual void OnResume();
  // The answer to a watchdog ping, on the main thread.
  virtual void UpdateSystemSnapshot();
  // The watched main thread hung; runs on the watchdog's thread.
  virtual void OnWatchdogTimeout();
  virtual void ReportSystemSnapshot(
      const std::map<std::string, std::string>& snapshot);
  // The last page connection went away: stop listening and quit.
  virtual void StopListener();

  vesk_base::Thread* main_thread() const { return main_thread_; }
  vesk_base::Thread* media_thread() const;
  VersionInfo* version_info() const { return version_info_.get(); }
  SettingsStore* settings() const { return settings_.get(); }
  LogManager* log_manager() const { return log_manager_.get(); }
  IdleMonitor* idle_monitor() const { return idle_monitor_.get(); }
  OstinChannelManager* channel_manager() const {
    return channel_manager_.get();
  }
  BrowserListener* listener() const { return listener_.get(); }
  UtilityMessageHandler* utility_handler() const {
    return utility_handler_.get();
  }
  JingleMessageHandler* session_handler() const {
    return session_handler_.get();
  }
  OptionsMessageHandler* options_handler() const {
    return options_handler_.get();
  }
  Watchdog* watchdog() const { return watchdog_.get(); }
  SystemSnapshotter* snapshotter() const { return snapshotter_.get(); }

  int watchdog_timeout() const { return watchdog_timeout_; }
  int watchdog_percent() const { return watchdog_percent_; }
  bool initialized() const { return initialized_; }
  bool firewall_ok() const { return firewall_ok_; }
  // Whether this application holds the single-instance lock.
  bool holds_instance_lock() const;

  // The setting |name|: the command-line flag of that name when it holds a
  // non-empty string, else the settings store's string value, else
  // |default_value|. A name that is not a registered flag gives "" without
  // asking the store.
  std::string GetSetting(const std::string& name,
                         const std::string& default_value = std::string());
  // The severity the setting names (upper-cased, then parsed as a log
  // severity name or number).
  int GetLogLevelSetting(const std::string& name,
                         const std::string& default_value = std::string());

 protected:
  // Opens the application log and the diagnostic log and hands the engines'
  // log settings to the channel manager, from the flags and the settings.
  void SetUpLogging();

  void set_firewall_ok(bool ok) { firewall_ok_ = ok; }

  // Seams for tests: the media thread's start and the listener's start.
  virtual bool StartMediaThread();
  virtual bool StartListener();

 private:
  bool EnsureSingleInstance();
  void AllowOtherInstances();
  void ConnectSignals();

  vesk_base::Thread* main_thread_;  // not owned
  // Outlives the media thread, which runs it once at start-up.
  std::unique_ptr<SrtpStartUp> srtp_start_up_;
  std::unique_ptr<vesk_base::ComThread> media_thread_;
  std::unique_ptr<VersionInfo> version_info_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<LogManager> log_manager_;
  std::unique_ptr<IdleMonitor> idle_monitor_;
  std::unique_ptr<OstinChannelManager> channel_manager_;
  std::unique_ptr<SingleInstanceHolder> instance_lock_;
  std::unique_ptr<BrowserListener> listener_;
  std::unique_ptr<UtilityMessageHandler> utility_handler_;
  std::unique_ptr<JingleMessageHandler> session_handler_;
  std::unique_ptr<OptionsMessageHandler> options_handler_;
  std::unique_ptr<Watchdog> watchdog_;
  std::unique_ptr<SystemSnapshotter> snapshotter_;
  int watchdog_percent_ = kDefaultWatchdogPercent;
  int watchdog_timeout_ = kDefaultWatchdogTimeoutMs;
  bool initialized_ = false;
  bool firewall_ok_ = true;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINBASE_H_
