// Owns the call sessions of every browser connection: makes an
// OstinMediaSession for each "jn", routes the page's later call messages to
// the session they name, ends sessions, keeps the call focus and tells the
// pages about it ("fs"), and switches the microphone monitor. It also gives
// every connection its port allocator (port range, experiments, STUN and
// relay hosts, proxy), pings the page of the focused call, forwards "debug",
// uploads call logs and runs connectivity checks on request.

#ifndef VESK_VERNOSTIN_JINGLEMESSAGEHANDLER_H_
#define VESK_VERNOSTIN_JINGLEMESSAGEHANDLER_H_

#include <json/json.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"

namespace vesk_base {
class BasicNetworkManager;
class SignalThread;
class Thread;
}  // namespace vesk_base

namespace p2p {
class ConnectivityChecker;
class HttpPortAllocatorBase;
class PortAllocator;
}  // namespace p2p

namespace ostin {

class BrowserConnection;
class BrowserListener;
class IdleMonitor;
class LogManager;
class OstinChannelManager;
class OstinHttpClient;
class OstinMediaSession;
class SettingsStore;
class SimpleRenderingManager;
class VersionInfo;

class JingleMessageHandler : public vesk_base::MessageHandler,
                             public sig::has_slots<> {
 public:
  // Messages to the handler on its own thread.
  enum {
    MSG_PING_BROWSER = 0,
    MSG_DELETE_SESSIONS = 1,
    MSG_RELEASE_CHECKER = 2,
  };
  static constexpr int kPingBrowserIntervalMs = 10000;
  // Pings a page may leave unanswered before its connection is dropped.
  static constexpr int kMaxUnansweredPings = 5;
  static constexpr int kIdleThresholdMs = 300000;
  static constexpr int kSendSeverity = 2;  // info
  // The lowest plugin version whose relay requests may go through the
  // browser.
  static constexpr int kBrowserHttpMinVersion[4] = {1, 3, 1, 0};
  // Settings string: the relay server named in proxy detection.
  static const char kRelayHostSetting[];

  // (connection name, session id)
  typedef std::pair<std::string, std::string> SessionKey;

  // None is owned; |log_manager| may be null.
  JingleMessageHandler(OstinChannelManager* channel_manager,
                       SettingsStore* settings, LogManager* log_manager,
                       IdleMonitor* idle_monitor, VersionInfo* version_info);
  ~JingleMessageHandler() override;

  JingleMessageHandler(const JingleMessageHandler&) = delete;
  JingleMessageHandler& operator=(const JingleMessageHandler&) = delete;

  // The browser ping and the deferred deletions.
  void OnMessage(vesk_base::Message* msg) override;

  // Binds the page methods on |listener| (not owned) and starts the focus
  // state, the idle monitor and the browser ping.
  void Start(BrowserListener* listener);
  // Ends every call, proxy detection and connectivity check.
  void Stop();
  // For allocators made later; false unless started.
  bool SetAllowTcpListen(bool allow);
  // Ends every session, telling each page with ["termall"].
  void TerminateAll();
  // Asks every page with a call to end it and refuses new calls; the
  // ready-to-exit signal follows when no session is left.
  void BeginGracefulShutdown();
  void TerminateSession(const std::string& connection_name,
                        const std::string& session_id);

  // Page methods: (connection name, whole message).
  void OnVn(const std::string& name, const Json::Value& message);
  void OnJingleFlags(const std::string& name, const Json::Value& message);
  void OnEncoderConfig(const std::string& name, const Json::Value& message);
  void OnUploadLog(const std::string& name, const Json::Value& message);
  void OnMicOn(const std::string& name, const Json::Value& message);
  void OnMicOff(const std::string& name, const Json::Value& message);
  void Initiate(const std::string& name, const Json::Value& message);
  void OnTerminate(const std::string& name, const Json::Value& message);
  void OnAck(const std::string& name, const Json::Value& message);
  void OnTransport(const std::string& name, const Json::Value& message);
  void OnCandidates(const std::string& name, const Json::Value& message);
  void OnAccept(const std::string& name, const Json::Value& message);
  void OnLocalDescription(const std::string& name, const Json::Value& message);
  void OnRemoteDescription(const std::string& name,
                           const Json::Value& message);
  void OnRemoteDescriptionUpdate(const std::string& name,
                                 const Json::Value& message);
  void OnViewRequest(const std::string& name, const Json::Value& message);
  void OnMediaEffects(const std::string& name, const Json::Value& message);
  void OnMute(const std::string& name, const Json::Value& message);
  void OnScaleVolume(const std::string& name, const Json::Value& message);
  void OnVideoMute(const std::string& name, const Json::Value& message);
  void OnTone(const std::string& name, const Json::Value& message);
  void OnDtmf(const std::string& name, const Json::Value& message);
  void OnSetCallFocus(const std::string& name, const Json::Value& message);
  void OnLoseCallFocus(const std::string& name, const Json::Value& message);
  void OnStreamAdd(const std::string& name, const Json::Value& message);
  void OnStreamRemove(const std::string& name, const Json::Value& message);
  void OnDataSend(const std::string& name, const Json::Value& message);
  void OnSharePick(const std::string& name, const Json::Value& message);
  void OnShareRemove(const std::string& name, const Json::Value& message);
  void IgnoreMessage(const std::string& name, const Json::Value& message);
  void OnDebug(const std::string& name, const Json::Value& message);
  void OnCheckConnectivity(const std::string& name,
                           const Json::Value& message);
  void OnShareDialogResult(const std::string& name,
                           const Json::Value& message);
  void OnSetCallOptions(const std::string& name, const Json::Value& message);

  // Listener events.
  void OnConnectionOpened(const std::string& name);
  void OnMessageReceived(const std::string& name);
  void OnConnectionClosed(const std::string& name);

  // Log uploads: (connection name, chat JID, log id); the answer goes to
  // the connection when the upload ends.
  void RequestLogUpload(const std::string& name, const std::string& chat_jid,
                        const std::string& log_id);
  void OnLogUploaded(int code, const std::string& text, int request_id);

  void SendFocusState();

  // (connection name, message, log severity): every message to one page.
  sig::signal3<const std::string&, const Json::Value&, int> SignalSendMessage;
  sig::signal0<> SignalReadyToExit;
  // (peer JID, is video, is incoming) of every well-formed "jn".
  sig::signal3<const std::string&, bool, bool> SignalInitiate;

  // State, for the application and tests.
  bool started() const { return started_; }
  bool shutting_down() const { return shutting_down_; }
  bool allow_concurrent_calls() const { return allow_concurrent_calls_; }
  bool encoder_override_applied() const { return encoder_override_applied_; }
  int allocator_flags_override() const { return allocator_flags_override_; }
  size_t session_count() const { return sessions_.size(); }
  OstinMediaSession* FindSession(const std::string& name,
                                 const std::string& session_id) const;
  const std::set<std::pair<std::string, std::string>>& microphone_monitors()
      const {
    return microphone_monitors_;
  }
  int ping_count(const std::string& name, const std::string& session_id) const;
  const Json::Value& last_focus_state() const { return last_focus_state_; }
  SimpleRenderingManager* rendering_manager() const {
    return rendering_manager_.get();
  }
  p2p::ConnectivityChecker* connectivity_checker() const {
    return checker_.get();
  }

 protected:
  virtual OstinMediaSession* CreateMediaSession(
      BrowserConnection* connection, const std::string& jid,
      const std::string& session_id, const std::string& session_type,
      const std::string& direction, p2p::PortAllocator* port_allocator);
  // Posts the next browser ping.
  virtual void SchedulePingBrowser();
  // A checker, not yet initialised, for the connection's page.
  virtual p2p::ConnectivityChecker* CreateConnectivityChecker(
      const std::string& jid, const std::string& session_id,
      const std::string& name);
  // The allocator whose relay requests go through the connection's page;
  // null keeps the plain allocator.
  virtual p2p::HttpPortAllocatorBase* CreateBrowserPortAllocator(
      const std::string& name);
  // Detects the proxy for the connection's calls from the browser's user
  // agent.
  virtual void StartProxyDetection(const std::string& user_agent,
                                   const std::string& name);

  // The allocator becomes the connection's, with the handler's options.
  void ConfigurePortAllocator(BrowserConnection* connection,
                              p2p::HttpPortAllocatorBase* allocator);
  BrowserListener* listener() const { return listener_; }
  vesk_base::BasicNetworkManager* network_manager() const {
    return network_manager_.get();
  }
  VersionInfo* version_info() const { return version_info_; }

 private:
  void OnSessionSendMessage(const std::string& name,
                            const Json::Value& message, int severity);
  void OnIdleChanged(bool idle);
  void OnProxyDetected(vesk_base::SignalThread* thread);
  void OnConnectivityChecked(p2p::ConnectivityChecker* checker);
  void ReleaseConnectivityChecker();
  void DeleteDoomedSessions();
  void PingBrowsers();
  void ApplySettingsOverrides();
  void ApplyPortRange(BrowserConnection* connection, int min_port,
                      int max_port);
  bool ConnectionHasSessions(const std::string& name) const;
  BrowserConnection* FindConnection(const std::string& name) const;
  // The session of (name, element 2 of |message|); with |calls_only| also
  // of the session types "t", "a" and "v".
  OstinMediaSession* LookupSession(const std::string& name,
                                   const Json::Value& message,
                                   bool calls_only) const;
  // The first call session in map order that has the focus.
  OstinMediaSession* FocusedCallSession() const;
  void Send(const std::string& name, const Json::Value& message);

  struct UploadRequest {
    std::string connection;
    std::string chat_jid;
    std::string log_id;
  };

  OstinChannelManager* channel_manager_;
  SettingsStore* settings_;
  LogManager* log_manager_;
  IdleMonitor* idle_monitor_;
  VersionInfo* version_info_;
  std::unique_ptr<vesk_base::BasicNetworkManager> network_manager_;
  // Carries the relay session requests of the browser allocators.
  std::unique_ptr<OstinHttpClient> http_client_;
  std::unique_ptr<SimpleRenderingManager> rendering_manager_;
  class ChannelManagerVideoSource;
  std::unique_ptr<ChannelManagerVideoSource> video_source_;
  BrowserListener* listener_ = nullptr;
  vesk_base::Thread* thread_;

  std::map<SessionKey, OstinMediaSession*> sessions_;  // owned
  // Sessions ended from inside one of their own signals, deleted on the
  // next turn of the thread (or at Stop).
  std::vector<OstinMediaSession*> doomed_sessions_;  // owned
  int session_signal_depth_ = 0;
  std::map<SessionKey, int> ping_counts_;
  std::map<vesk_base::SignalThread*, std::string> proxy_detections_;
  std::map<int, UploadRequest> upload_requests_;
  int next_upload_request_ = 1;
  std::unique_ptr<p2p::ConnectivityChecker> checker_;
  vesk_base::Thread* checker_thread_ = nullptr;
  std::string checker_connection_;
  std::set<std::pair<std::string, std::string>> microphone_monitors_;
  Json::Value last_focus_state_;

  bool started_ = false;
  bool encoder_override_applied_ = false;
  int allocator_flags_override_ = 0;
  bool allow_tcp_listen_ = true;
  bool shutting_down_ = false;
  bool allow_concurrent_calls_ = false;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_JINGLEMESSAGEHANDLER_H_
