/*
 * Turns messages from browser pages into operations on media sessions, and sends answers and state
 * changes back. Start registers a method for each message name with the listener; most of them
 * find a session by connection name and session id and pass the message on. A connection gets a
 * port allocator when it opens and is tuned by its later messages, and new sessions are built on
 * that record. Proxy detections, log uploads and the connectivity check finish later and are
 * matched to their connection by records kept here. Pings and deferred deletions come back through
 * OnMessage on the handler's thread.
 */
#include "vesk/vernostin/jinglemessagehandler.h"

#include <algorithm>

#include "vesk/base/autodetectproxy.h"
#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/networkmanager.h"
#include "vesk/base/randomstring.h"
#include "vesk/base/thread.h"
#include "vesk/base/versionutils.h"
#include "vesk/p2p/client/connectivitychecker.h"
#include "vesk/p2p/client/httpportallocator.h"
#include "vesk/session/phone/codec.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/calloptionsjson.h"
#include "vesk/vernostin/candidatejson.h"
#include "vesk/vernostin/idlemonitor.h"
#include "vesk/vernostin/logmanager.h"
#include "vesk/vernostin/messageredaction.h"
#include "vesk/vernostin/ostinchannelmanager.h"
#include "vesk/vernostin/ostinhttpclient.h"
#include "vesk/vernostin/ostinmediasession.h"
#include "vesk/vernostin/ostinportallocator.h"
#include "vesk/vernostin/pagemessage.h"
#include "vesk/vernostin/pageorigin.h"
#include "vesk/vernostin/peerdomainrules.h"
#include "vesk/vernostin/sessionjson.h"
#include "vesk/vernostin/settingsstore.h"
#include "vesk/vernostin/simplerenderingmanager.h"
#include "vesk/vernostin/versioninfo.h"

namespace ostin {

const char JingleMessageHandler::kRelayHostSetting[] = "relay_host";

namespace {

// The types that take part in focus, browser pings and log uploads deferred to the end of the
// session.
bool IsCallType(const std::string& type) { return type == "a" || type == "v"; }

// Type "t" is a session too, but it never holds the focus that FocusedCallSession looks for, and
// no log is saved when it ends.
bool IsSessionType(const std::string& type) {
  return type == "a" || type == "v" || type == "t";
}

// A port of a "jf" STUN entry: decimal text (or a JSON number) of 1 to
// 65535, nothing else. Read as an integer of any value, text that is no
// number would give port 0, and a number past 65535 would wrap to another
// port, so the allocator would ask a server that was never named; such an
// entry is skipped with a log line instead.
bool ParseStunPort(const Json::Value& value, int* port) {
  int parsed = 0;
  // Null, arrays and objects stop here, before the conversion to an integer is tried.
  if (!value.isString() && !value.isIntegral()) return false;
  if (!vesk_base::GetIntFromJson(value, &parsed)) return false;
  // Cut to 16 bits, 70000 would become 70000 - 65536 = 4464. |*port| is written only after this
  // check, so a refused value leaves the caller's variable as it was.
  if (parsed < 1 || parsed > 65535) return false;
  *port = parsed;
  return true;
}

}  // namespace

// The local camera of the rendering manager, through the channel manager.
class JingleMessageHandler::ChannelManagerVideoSource
    : public LocalVideoSource,
      public sig::has_slots<> {
 public:
  // The channel manager is borrowed and must outlive this object, which forwards each call to it.
  explicit ChannelManagerVideoSource(OstinChannelManager* channel_manager)
      : channel_manager_(channel_manager) {
    // has_slots drops this connection when the source is destroyed, so no capture result can reach
    // a deleted object.
    channel_manager_->SignalVideoCaptureResult.connect(
        this, &ChannelManagerVideoSource::OnCaptureResult);
  }
  bool SetLocalRenderer(phone::VideoRenderer* renderer) override {
    return channel_manager_->SetLocalRenderer(renderer);
  }
  int SetVideoCaptureState(bool on) override {
    return static_cast<int>(channel_manager_->SetVideoCaptureState(on));
  }

 private:
  // Results cross the LocalVideoSource interface as plain integers, both here and as the return
  // value of SetVideoCaptureState.
  void OnCaptureResult(phone::CaptureResult result) {
    SignalCaptureResult(static_cast<int>(result));
  }
  OstinChannelManager* channel_manager_;
};

// The objects passed in are borrowed and are not deleted here. |settings|, |log_manager| and
// |idle_monitor| are checked for null before this class calls them; |channel_manager| and
// |version_info| are used unchecked. The thread that runs this constructor becomes |thread_|,
// where posted work is carried out.
JingleMessageHandler::JingleMessageHandler(OstinChannelManager* channel_manager,
                                           SettingsStore* settings,
                                           LogManager* log_manager,
                                           IdleMonitor* idle_monitor,
                                           VersionInfo* version_info)
    : channel_manager_(channel_manager),
      settings_(settings),
      log_manager_(log_manager),
      idle_monitor_(idle_monitor),
      version_info_(version_info),
      network_manager_(std::make_unique<vesk_base::BasicNetworkManager>()),
      http_client_(std::make_unique<OstinHttpClient>()),
      video_source_(
          std::make_unique<ChannelManagerVideoSource>(channel_manager)),
      thread_(vesk_base::Thread::Current()) {
  // Built in the body because it needs the finished |video_source_|.
  rendering_manager_ =
      std::make_unique<SimpleRenderingManager>(video_source_.get());
}

// Sessions go before the rendering manager, since each was given a raw pointer to it. Clearing
// |thread_| removes every message still queued for this object, which would otherwise arrive after
// its death. What Stop has already emptied is simply passed over; the repeated steps serve a
// handler that was never started.
JingleMessageHandler::~JingleMessageHandler() {
  if (started_) Stop();
  DeleteDoomedSessions();
  for (auto& [key, session] : sessions_) delete session;
  sessions_.clear();
  ReleaseConnectivityChecker();
  if (thread_) thread_->Clear(this);
  rendering_manager_.reset();
  for (auto& [detection, name] : proxy_detections_) {
    // Disconnected before it is destroyed, so that a detection ending late cannot call back into
    // this handler.
    detection->SignalWorkDone.disconnect(this);
    detection->Destroy(false);
  }
  proxy_detections_.clear();
  network_manager_.reset();
}

// ---------------------------------------------------------------------------
// Life cycle

void JingleMessageHandler::Start(BrowserListener* listener) {
  // Set first because SendFocusState, further down, broadcasts through it.
  listener_ = listener;
  // Each name is the first element of a page message, and each handler receives the connection
  // name with the whole message array. Indexes used in the handlers therefore count the name as
  // element 0.
  listener->RegisterHandler("vn", this, &JingleMessageHandler::OnVn);
  listener->RegisterHandler("jf", this, &JingleMessageHandler::OnJingleFlags);
  listener->RegisterHandler("jec", this,
                            &JingleMessageHandler::OnEncoderConfig);
  listener->RegisterHandler("uploadlog", this,
                            &JingleMessageHandler::OnUploadLog);
  listener->RegisterHandler("micon", this, &JingleMessageHandler::OnMicOn);
  listener->RegisterHandler("micoff", this, &JingleMessageHandler::OnMicOff);
  listener->RegisterHandler("jn", this, &JingleMessageHandler::Initiate);
  listener->RegisterHandler("jt", this, &JingleMessageHandler::OnTerminate);
  listener->RegisterHandler("jack", this, &JingleMessageHandler::OnAck);
  listener->RegisterHandler("jtr", this, &JingleMessageHandler::OnTransport);
  listener->RegisterHandler("jc", this, &JingleMessageHandler::OnCandidates);
  listener->RegisterHandler("ja", this, &JingleMessageHandler::OnAccept);
  listener->RegisterHandler("jlrtp", this,
                            &JingleMessageHandler::OnLocalDescription);
  listener->RegisterHandler("jrtp", this,
                            &JingleMessageHandler::OnRemoteDescription);
  listener->RegisterHandler("jup", this,
                            &JingleMessageHandler::OnRemoteDescriptionUpdate);
  listener->RegisterHandler("jv", this, &JingleMessageHandler::OnViewRequest);
  listener->RegisterHandler("mediaeffects", this,
                            &JingleMessageHandler::OnMediaEffects);
  listener->RegisterHandler("mute", this, &JingleMessageHandler::OnMute);
  listener->RegisterHandler("scalevolume", this,
                            &JingleMessageHandler::OnScaleVolume);
  listener->RegisterHandler("vmute", this, &JingleMessageHandler::OnVideoMute);
  listener->RegisterHandler("jtone", this, &JingleMessageHandler::OnTone);
  listener->RegisterHandler("dtmf", this, &JingleMessageHandler::OnDtmf);
  listener->RegisterHandler("setcallfocus", this,
                            &JingleMessageHandler::OnSetCallFocus);
  listener->RegisterHandler("losecallfocus", this,
                            &JingleMessageHandler::OnLoseCallFocus);
  listener->RegisterHandler("jsa", this, &JingleMessageHandler::OnStreamAdd);
  listener->RegisterHandler("jsr", this, &JingleMessageHandler::OnStreamRemove);
  listener->RegisterHandler("data-send", this,
                            &JingleMessageHandler::OnDataSend);
  listener->RegisterHandler("share-pick", this,
                            &JingleMessageHandler::OnSharePick);
  listener->RegisterHandler("share-remove", this,
                            &JingleMessageHandler::OnShareRemove);
  for (const char* ignored : {"comment", "warning", "error", "pong",
                              "jprogress"}) {
    listener->RegisterHandler(ignored, this,
                              &JingleMessageHandler::IgnoreMessage);
  }
  listener->RegisterHandler("debug", this, &JingleMessageHandler::OnDebug);
  listener->RegisterHandler("checkconnectivity", this,
                            &JingleMessageHandler::OnCheckConnectivity);
  listener->RegisterHandler("share-dialog-result", this,
                            &JingleMessageHandler::OnShareDialogResult);
  listener->RegisterHandler("setcalloptions", this,
                            &JingleMessageHandler::OnSetCallOptions);

  if (log_manager_) {
    log_manager_->SignalUploadComplete.connect(
        this, &JingleMessageHandler::OnLogUploaded);
  }
  // Send and OnSessionSendMessage only emit this signal; the connection made here carries their
  // messages to the listener.
  SignalSendMessage.connect(listener, &BrowserListener::SendToConnection);
  listener->SignalConnectionOpened.connect(
      this, &JingleMessageHandler::OnConnectionOpened);
  listener->SignalMessageReceived.connect(
      this, &JingleMessageHandler::OnMessageReceived);
  listener->SignalConnectionClosed.connect(
      this, &JingleMessageHandler::OnConnectionClosed);
  if (idle_monitor_) {
    idle_monitor_->SignalIdleChanged.connect(
        this, &JingleMessageHandler::OnIdleChanged);
    idle_monitor_->Start(kIdleThresholdMs);
  }
  rendering_manager_->Attach(listener);
  http_client_->Register(listener);
  // On the first start this fills |last_focus_state_|, which OnConnectionOpened sends to every
  // connection that opens afterwards.
  SendFocusState();
  ApplySettingsOverrides();
  SchedulePingBrowser();
  // Until this is set, SetAllowTcpListen refuses its value and the destructor does not call Stop.
  started_ = true;
}

// Sessions end first, while |listener_| can still carry the "termall" messages. Sessions that were
// set aside during a signal are then deleted at once instead of waiting for the thread.
void JingleMessageHandler::Stop() {
  TerminateAll();
  for (auto& [detection, name] : proxy_detections_) {
    detection->SignalWorkDone.disconnect(this);
    detection->Destroy(false);
  }
  proxy_detections_.clear();
  ReleaseConnectivityChecker();
  DeleteDoomedSessions();
  if (idle_monitor_) idle_monitor_->Stop();
  // Only the ping needs clearing: ReleaseConnectivityChecker removed its own message, and a queued
  // MSG_DELETE_SESSIONS finds an empty list.
  if (thread_) thread_->Clear(this, MSG_PING_BROWSER);
  started_ = false;
}

// Takes effect through ConfigurePortAllocator, so allocators that are already configured keep
// their setting. Returns false, with nothing changed, unless the handler is started.
bool JingleMessageHandler::SetAllowTcpListen(bool allow) {
  if (!started_) return false;
  allow_tcp_listen_ = allow;
  return true;
}

// Runs the work posted to |thread_|. Each of the three jobs copes with finding nothing left to do,
// so a message that arrives late does no harm.
void JingleMessageHandler::OnMessage(vesk_base::Message* msg) {
  switch (msg->id) {
    case MSG_PING_BROWSER:
      PingBrowsers();
      break;
    case MSG_DELETE_SESSIONS:
      DeleteDoomedSessions();
      break;
    case MSG_RELEASE_CHECKER:
      ReleaseConnectivityChecker();
      break;
    default:
      break;
  }
}

// Arms a single ping; PingBrowsers calls this again at its end to keep the cycle going. It must
// run on the handler's own thread, because Stop clears the message through |thread_|.
void JingleMessageHandler::SchedulePingBrowser() {
  vesk_base::Thread::Current()->PostDelayed(kPingBrowserIntervalMs, this,
                                            MSG_PING_BROWSER);
}

// ---------------------------------------------------------------------------
// Sessions

OstinMediaSession* JingleMessageHandler::CreateMediaSession(
    BrowserConnection* connection, const std::string& jid,
    const std::string& session_id, const std::string& session_type,
    const std::string& direction, p2p::PortAllocator* port_allocator) {
  // The caller owns the result. |connection| and |port_allocator| may be null when the listener
  // has no record for the name.
  return new OstinMediaSession(connection, jid, session_id, session_type,
                               direction, port_allocator, channel_manager_,
                               rendering_manager_.get(), log_manager_,
                               settings_);
}

// The connection name is part of the key, so two connections may use the same session id without
// reaching each other's session.
OstinMediaSession* JingleMessageHandler::FindSession(
    const std::string& name, const std::string& session_id) const {
  auto it = sessions_.find(SessionKey(name, session_id));
  return it == sessions_.end() ? nullptr : it->second;
}

OstinMediaSession* JingleMessageHandler::LookupSession(
    const std::string& name, const Json::Value& message,
    bool calls_only) const {
  // The session id is element 2, after the message name and the peer. With |calls_only| the types
  // "a", "v" and "t" pass, so the flag is wider than IsCallType. A missing id gives null, just
  // like an unknown one.
  std::string session_id;
  if (!vesk_base::GetStringFromJsonArray(message, 2, &session_id))
    return nullptr;
  OstinMediaSession* session = FindSession(name, session_id);
  if (session && calls_only && !IsSessionType(session->session_type()))
    return nullptr;
  return session;
}

// Returns the first match in key order. While concurrent calls are off, the handlers take the
// focus from the old call before giving it to another, so the order matters only when they are
// allowed.
OstinMediaSession* JingleMessageHandler::FocusedCallSession() const {
  for (const auto& [key, session] : sessions_) {
    if (IsCallType(session->session_type()) && session->HasFocus())
      return session;
  }
  return nullptr;
}

bool JingleMessageHandler::ConnectionHasSessions(
    const std::string& name) const {
  // An empty id sorts before every other id of the same connection. With the keys ("c1", "s2") and
  // ("c2", "s1"), the search for ("c1", "") lands on the first; for a name without sessions it
  // lands on another name or on the end.
  auto it = sessions_.lower_bound(SessionKey(name, std::string()));
  return it != sessions_.end() && it->first.first == name;
}

BrowserConnection* JingleMessageHandler::FindConnection(
    const std::string& name) const {
  return listener_ ? listener_->FindConnection(name) : nullptr;
}

void JingleMessageHandler::Send(const std::string& name,
                                const Json::Value& message) {
  SignalSendMessage(name, message, kSendSeverity);
}

void JingleMessageHandler::OnSessionSendMessage(const std::string& name,
                                                const Json::Value& message,
                                                int severity) {
  // A send may close the connection, and the close ends its sessions: the
  // session that is sending must outlive its own signal.
  ++session_signal_depth_;
  // The depth is a counter and not a flag, because one session's send may lead to another's before
  // it returns. TerminateSession deletes at once only when it is back at 0.
  SignalSendMessage(name, message, severity);
  --session_signal_depth_;
}

int JingleMessageHandler::ping_count(const std::string& name,
                                     const std::string& session_id) const {
  auto it = ping_counts_.find(SessionKey(name, session_id));
  return it == ping_counts_.end() ? 0 : it->second;
}

void JingleMessageHandler::Initiate(const std::string& name,
                                    const Json::Value& message) {
  static const char* const kElements[] = {"jid", "session id", "session type",
                                          "session direction"};
  std::string values[4];
  for (size_t i = 0; i < 4; ++i) {
    // Element i + 1 is read because element 0 is the message name. The element must also be a JSON
    // string, so a number in place of an id is refused.
    if (!vesk_base::GetStringFromJsonArray(message, i + 1, &values[i]) ||
        !message[static_cast<Json::ArrayIndex>(i + 1)].isString()) {
      LOG(LS_ERROR) << "JingleMessageHandler::Initiate: "
                    << "couldn't get " << kElements[i] << " from array ("
                    << RedactedJsonText(message) << ")";
      return;
    }
  }
  const std::string& jid = values[0];
  const std::string& session_id = values[1];
  const std::string& type = values[2];
  const std::string& direction = values[3];

  // During a graceful shutdown the running sessions go on but no new one may begin; "jkre" tells
  // the page so.
  if (shutting_down_) {
    LOG(LS_ERROR) << "JingleMessageHandle::Initiate: "
                  << "Received initiate while trying to terminate";
    Send(name, PageMessage("jkre"));
    return;
  }

  vesk_base::InitRandom(session_id.data(), session_id.size());
  SignalInitiate(jid, type == "v", direction == "r");

  const SessionKey key(name, session_id);
  // The map holds the only owning pointer to a session. Storing a second one under the same key
  // would lose the first, so the running session stays.
  if (sessions_.count(key)) {
    LOG(LS_WARNING) << "Ignoring redundant initiate.";
    return;
  }
  if (!IsSessionType(type)) {
    LOG(LS_INFO) << "Unknown session type: " << type;
    return;
  }

  // Only direction "s" takes the focus away at this point. With "r" the focused call keeps it
  // until the new one is accepted in OnAccept or chosen in OnSetCallFocus.
  if (IsCallType(type) && !allow_concurrent_calls_) {
    OstinMediaSession* focused = FocusedCallSession();
    if (focused && direction == "s") {
      LOG(LS_INFO) << "Removing focus on call " << focused->id()
                   << " for new call " << session_id << ".";
      focused->LoseFocus();
    }
  }

  BrowserConnection* connection = FindConnection(name);
  if (log_manager_ && type != "t") {
    const bool async = connection && connection->experiments.Contains("alog");
    log_manager_->StartDiagnosticLog(vesk_base::LS_INFO, false, async);
  }
  network_manager_->LogNetworks(true);

  LOG(LS_INFO) << "Initiating new session " << session_id << " with " << jid
               << ", type=" << type << ", dir=" << direction
               << ", connection="
               << (connection ? RedactedJsonText(connection->vn_args)
                              : std::string("unknown"))
               << ", Ostin version message="
               << (connection ? RedactedJsonText(connection->caps_reply)
                              : std::string("unknown"));

  // The page's encoder settings from "jec" become the default only while no call has focus, so
  // they do not change under a running call. This test comes after the focus change above, so a
  // new "s" call gets its page's settings. An override from the settings store wins over the page.
  if (!FocusedCallSession() && !encoder_override_applied_ && connection &&
      !connection->encoder_config.max_codec.name.empty()) {
    const phone::VideoEncoderConfig& config = connection->encoder_config;
    LOG(LS_INFO) << "Setting max video codec " << config.max_codec.name << "/"
                 << config.max_codec.width << "x" << config.max_codec.height
                 << "x" << config.max_codec.framerate
                 << " num_threads=" << config.num_threads
                 << " cpu_profile=" << config.cpu_profile;
    channel_manager_->SetDefaultVideoEncoderConfig(config);
  }

  p2p::PortAllocator* allocator =
      connection ? connection->port_allocator.get() : nullptr;
  OstinMediaSession* session =
      CreateMediaSession(connection, jid, session_id, type, direction,
                         allocator);
  if (!session) {
    LOG(LS_ERROR) << "Failed to create session " << session_id;
    return;
  }
  session->EnableData();
  // One variable serves all three reads; each setter runs only when its own read succeeded, so an
  // old value is never applied.
  int value = 0;
  if (settings_ && settings_->GetInt("stats_interval", &value))
    session->set_stats_interval(value);
  if (connection) {
    if (vesk_base::GetIntFromJsonObject(connection->vn_args, "setup_timeout",
                                        &value)) {
      session->set_setup_timeout(value);
    }
    if (vesk_base::GetIntFromJsonObject(connection->vn_args, "drop_timeout",
                                        &value)) {
      session->set_drop_timeout(value);
    }
  }

  // Connected before Initiate so that messages sent while starting are not lost.
  session->SignalSendMessage.connect(
      this, &JingleMessageHandler::OnSessionSendMessage);
  // Stored before Initiate, because a send inside it may close the connection and
  // OnConnectionClosed must then find the session here.
  sessions_[key] = session;
  // If the connection closed during one of the session's sends, the session has left the map but
  // still exists in |doomed_sessions_|, so the return from Initiate is on a live object.
  // TerminateSession then only logs that the session is gone.
  if (session->Initiate()) {
    SendFocusState();
  } else {
    TerminateSession(name, session_id);
  }
}

void JingleMessageHandler::TerminateSession(const std::string& name,
                                            const std::string& session_id) {
  // Ends one session in a fixed order: out of the map, its ping count dropped, deleted or set
  // aside, the focus state sent again, and last the log. With the map entry gone first, a second
  // terminate for the same key finds nothing and stops here.
  auto it = sessions_.find(SessionKey(name, session_id));
  if (it == sessions_.end()) {
    LOG(LS_WARNING) << "Ignoring terminate for non-existing session.";
    return;
  }
  LOG(LS_INFO) << "Removing session: " << session_id;
  OstinMediaSession* session = it->second;
  sessions_.erase(it);

  LOG(LS_INFO) << "Terminating session " << session_id;
  // Copied now, since the session may be deleted before the log steps below need these values.
  const std::string type = session->session_type();
  const bool upload = session->upload_log_at_end();
  const std::string remote_jid = session->jid();
  ping_counts_.erase(SessionKey(name, session_id));
  if (session_signal_depth_ > 0) {
    // Ended from inside a session's own signal: it is still running there,
    // so it goes on the next turn of the thread.
    session->SignalSendMessage.disconnect(this);
    doomed_sessions_.push_back(session);
    if (thread_) thread_->Post(this, MSG_DELETE_SESSIONS);
  } else {
    delete session;
  }

  // Comes after the map entry is gone, so an ended call is no longer named as the focused one.
  SendFocusState();
  // The last session to end completes the shutdown that BeginGracefulShutdown began.
  if (shutting_down_ && sessions_.empty()) SignalReadyToExit();

  // Saved after the session has been ended. An upload that OnUploadLog put off until now is
  // requested once the log is saved.
  if (log_manager_ && type != "t") {
    log_manager_->Save(session_id);
    if (upload) RequestLogUpload(name, remote_jid, session_id);
  }
}

// The list is swapped out first, so a session added while these are being deleted goes to a fresh
// list and does not disturb the loop.
void JingleMessageHandler::DeleteDoomedSessions() {
  std::vector<OstinMediaSession*> doomed;
  doomed.swap(doomed_sessions_);
  for (OstinMediaSession* session : doomed) delete session;
}

void JingleMessageHandler::TerminateAll() {
  LOG(LS_INFO) << "Terminating calls";
  while (!sessions_.empty()) {
    // A copy, because the send may erase the entry that holds the key. Each pass removes at least
    // this session, so the loop ends.
    const SessionKey key = sessions_.begin()->first;
    Send(key.first, PageMessage("termall"));
    // The send may have closed the connection, and with it the session.
    if (sessions_.count(key)) TerminateSession(key.first, key.second);
  }
  // Rendering stops only after the last session is gone. The monitors are then forgotten and the
  // microphone monitor is switched off once for all of them.
  rendering_manager_->Shutdown();
  microphone_monitors_.clear();
  channel_manager_->SetLocalMonitor(false);
}

// Sessions are not ended here. The pages are told with "jaup", Initiate refuses new sessions from
// now on, and TerminateSession reports readiness when the last one goes. With no session at all,
// readiness is reported at once.
void JingleMessageHandler::BeginGracefulShutdown() {
  shutting_down_ = true;
  if (sessions_.empty()) SignalReadyToExit();
  // Names are collected first because a send may close a connection and change |sessions_| during
  // the loop. A connection with two sessions is listed twice.
  std::vector<std::string> names;
  for (const auto& [key, session] : sessions_) names.push_back(key.first);
  for (const std::string& name : names) Send(name, PageMessage("jaup"));
}

void JingleMessageHandler::OnTerminate(const std::string& name,
                                       const Json::Value& message) {
  std::string session_id;
  if (!vesk_base::GetStringFromJsonArray(message, 2, &session_id)) {
    LOG(LS_WARNING) << "Ignoring terminate without a session id.";
    return;
  }
  TerminateSession(name, session_id);
}

void JingleMessageHandler::OnAck(const std::string& name,
                                 const Json::Value& message) {
  Json::Value rewritten = message;
  // LookupSession and the session expect the id as element 2. For example ["jack", "s1"] becomes
  // ["jack", "", "s1"], and in ["jack", "s1", 7] the number is overwritten by the id.
  if (message.isArray() &&
      (message.size() == 2 || (message.size() == 3 && message[2].isInt()))) {
    // The older form ["jack", session id] names no peer.
    rewritten[2] = message[1];
    rewritten[1] = "";
  }
  if (OstinMediaSession* session = LookupSession(name, rewritten, false))
    session->OnAck(rewritten);
}

void JingleMessageHandler::OnTransport(const std::string& name,
                                       const Json::Value& message) {
  if (OstinMediaSession* session = LookupSession(name, message, false))
    session->OnTransport(message);
}

void JingleMessageHandler::OnCandidates(const std::string& name,
                                        const Json::Value& message) {
  if (OstinMediaSession* session = LookupSession(name, message, false))
    session->OnCandidates(message);
}

void JingleMessageHandler::OnAccept(const std::string& name,
                                    const Json::Value& message) {
  OstinMediaSession* session = LookupSession(name, message, true);
  if (!session) {
    LOG(LS_WARNING) << "Ignoring accept for non-existing session";
    return;
  }
  // An incoming call does not take the focus in Initiate, so the call that has it gives it up
  // here, before the new one is accepted.
  if (!allow_concurrent_calls_) {
    OstinMediaSession* focused = FocusedCallSession();
    if (focused && focused != session) {
      LOG(LS_INFO) << "Removing focus on call " << focused->id()
                   << " to set focus on call " << session->id() << ".";
      focused->LoseFocus();
    }
  }
  session->OnAccept(message);
  // Sent after the session has handled the accept, so that any change of focus it made is
  // included.
  SendFocusState();
}

// One call session lookup and one session operation.
#define ROUTE_TO_CALL(Handler, Operation)                                  \
  void JingleMessageHandler::Handler(const std::string& name,              \
                                     const Json::Value& message) {         \
    if (OstinMediaSession* session = LookupSession(name, message, true))   \
      session->Operation(message);                                         \
  }

// A message for an unknown session is dropped without a log line. Handlers that log the case or
// change the focus are written out as methods of their own.
ROUTE_TO_CALL(OnLocalDescription, OnLocalDescription)
ROUTE_TO_CALL(OnRemoteDescription, OnRemoteDescription)
ROUTE_TO_CALL(OnRemoteDescriptionUpdate, OnRemoteDescriptionUpdate)
ROUTE_TO_CALL(OnViewRequest, OnViewRequest)
ROUTE_TO_CALL(OnMediaEffects, OnMediaEffects)
ROUTE_TO_CALL(OnMute, OnMute)
ROUTE_TO_CALL(OnScaleVolume, OnScaleVolume)
ROUTE_TO_CALL(OnVideoMute, OnVideoMute)
ROUTE_TO_CALL(OnTone, OnTone)
ROUTE_TO_CALL(OnDtmf, OnDtmf)
ROUTE_TO_CALL(OnStreamAdd, OnStreamAdd)
ROUTE_TO_CALL(OnStreamRemove, OnStreamRemove)
ROUTE_TO_CALL(OnDataSend, OnDataSend)
ROUTE_TO_CALL(OnSharePick, OnSharePick)
ROUTE_TO_CALL(OnShareRemove, OnShareRemove)
ROUTE_TO_CALL(OnShareDialogResult, OnShareDialogResult)

#undef ROUTE_TO_CALL

void JingleMessageHandler::OnSetCallOptions(const std::string& name,
                                            const Json::Value& message) {
  OstinMediaSession* session = LookupSession(name, message, true);
  if (!session) {
    LOG(LS_ERROR) << "JingleMessageHandler::OnSetCallOptions "
                  << "with no session.";
    return;
  }
  session->OnSetCallOptions(message);
}

void JingleMessageHandler::IgnoreMessage(const std::string&,
                                         const Json::Value&) {}

void JingleMessageHandler::OnSetCallFocus(const std::string& name,
                                          const Json::Value& message) {
  OstinMediaSession* session = LookupSession(name, message, true);
  if (!session) {
    LOG(LS_WARNING) << "Ignoring set call focus for non-existing session";
    return;
  }
  // The other call loses the focus before this one gets it, so two calls do not hold it together
  // while concurrent calls are off. Asking for a call that already has the focus takes nothing
  // away.
  if (!allow_concurrent_calls_) {
    OstinMediaSession* focused = FocusedCallSession();
    if (focused && focused != session) focused->LoseFocus();
  }
  session->SetFocus();
  SendFocusState();
}

void JingleMessageHandler::OnLoseCallFocus(const std::string& name,
                                           const Json::Value& message) {
  OstinMediaSession* session = LookupSession(name, message, true);
  if (!session) {
    LOG(LS_WARNING) << "Ignoring lose call focus for non-existing session";
    return;
  }
  // Only the holder can give up the focus; a late message for another call must not cause a new
  // broadcast.
  if (!session->HasFocus()) {
    LOG(LS_WARNING) << "Ignoring lose call focus for session " << session->id()
                    << " since it does not have focus.";
    return;
  }
  session->LoseFocus();
  SendFocusState();
}

// Builds the "fs" message from the current state and broadcasts it only when it differs from the
// last one, so callers may call this after every change without counting. The call is left out
// while concurrent calls are allowed, since no single one can then be named. "pr" is "i" when idle
// and "a" otherwise, also without an idle monitor.
void JingleMessageHandler::SendFocusState() {
  Json::Value body(Json::objectValue);
  if (!allow_concurrent_calls_) {
    if (OstinMediaSession* focused = FocusedCallSession()) {
      body["callType"] = focused->session_type();
      body["callId"] = focused->id();
    }
  }
  body["pr"] = idle_monitor_ && idle_monitor_->idle() ? "i" : "a";
  Json::Value message = PageMessage("fs");
  message.append(body);
  if (message == last_focus_state_) return;
  // Remembered even without a listener, and sent to each connection as it opens.
  last_focus_state_ = message;
  if (listener_) listener_->Broadcast(message);
}

// The new value is ignored because SendFocusState reads it from the monitor itself.
void JingleMessageHandler::OnIdleChanged(bool) { SendFocusState(); }

// ---------------------------------------------------------------------------
// Microphone monitor

void JingleMessageHandler::OnMicOn(const std::string& name,
                                   const Json::Value& message) {
  std::string id;
  if (!vesk_base::GetStringFromJsonArray(message, 2, &id)) return;
  // The monitor is shared by all requests: for "on m1, on m2, off m1, off m2" it starts at the
  // first and stops at the last.
  const bool was_empty = microphone_monitors_.empty();
  microphone_monitors_.insert(std::make_pair(name, id));
  if (was_empty) channel_manager_->SetLocalMonitor(true);
}

void JingleMessageHandler::OnMicOff(const std::string& name,
                                    const Json::Value& message) {
  std::string id;
  if (!vesk_base::GetStringFromJsonArray(message, 2, &id)) return;
  // A pair that was never switched on changes nothing, so it cannot stop the monitor for others.
  if (microphone_monitors_.erase(std::make_pair(name, id)) == 0) return;
  if (microphone_monitors_.empty()) channel_manager_->SetLocalMonitor(false);
}

// ---------------------------------------------------------------------------
// Connections

void JingleMessageHandler::OnConnectionOpened(const std::string& name) {
  // A new page gets the current state at once, as broadcasts are sent only on a change.
  if (!last_focus_state_.isNull()) Send(name, last_focus_state_);
  // Looked up after the send, which may already have closed the connection.
  BrowserConnection* connection = FindConnection(name);
  if (!connection) return;
  // Every connection starts with this allocator, so sessions can be created before "vn" arrives;
  // the first "vn" may replace it.
  ConfigurePortAllocator(
      connection, new p2p::HttpPortAllocator(network_manager_.get(),
                                             version_info_->ProductTag()));
  // Lets OnVn do its one-time work, the choice of allocator and the proxy detection.
  connection->first_vn_pending = true;
}

void JingleMessageHandler::OnConnectionClosed(const std::string& name) {
  // Stepping with the iterator that erase returns keeps the loop valid while entries are removed.
  for (auto it = microphone_monitors_.begin();
       it != microphone_monitors_.end();) {
    if (it->first == name) {
      LOG(LS_WARNING) << "Terminating micon " << it->second
                      << " for dead connection " << name;
      it = microphone_monitors_.erase(it);
    } else {
      ++it;
    }
  }
  if (microphone_monitors_.empty()) channel_manager_->SetLocalMonitor(false);
  // The ids are copied because TerminateSession erases from |sessions_|, which would break a loop
  // over the map itself.
  std::vector<std::string> ids;
  for (const auto& [key, session] : sessions_) {
    if (key.first == name) ids.push_back(key.second);
  }
  for (const std::string& id : ids) {
    LOG(LS_WARNING) << "Terminating session " << id << " for dead connection "
                    << name;
    TerminateSession(name, id);
  }
}

// A message shows that the browser is still responding, so the counts raised by PingBrowsers go
// back to 0 for all sessions of the connection.
void JingleMessageHandler::OnMessageReceived(const std::string& name) {
  // The sessions of one connection are neighbours in the ordered map.
  for (auto it = ping_counts_.lower_bound(SessionKey(name, std::string()));
       it != ping_counts_.end() && it->first.first == name; ++it) {
    it->second = 0;
  }
}

// ---------------------------------------------------------------------------
// Port allocators

void JingleMessageHandler::ApplyPortRange(BrowserConnection* connection,
                                          int min_port, int max_port) {
  // Needs a connection that has an allocator. A rejected range is only logged, and the caller is
  // not told.
  if (connection->port_allocator->SetPortRange(min_port, max_port)) {
    LOG(LS_INFO) << "Portallocator accepted specified port range of "
                 << min_port << " - " << max_port;
  } else {
    LOG(LS_WARNING) << "Portallocator rejected specified port range of "
                    << min_port << " - " << max_port;
  }
}

// Takes ownership of |allocator| and deletes the one the connection had. Raw pointers to the old
// allocator are invalid afterwards, which is why OnVn does not replace it while sessions use it.
void JingleMessageHandler::ConfigurePortAllocator(
    BrowserConnection* connection, p2p::HttpPortAllocatorBase* allocator) {
  allocator->set_allow_tcp_listen(allow_tcp_listen_);
  allocator->set_flags(static_cast<uint32_t>(allocator_flags_override_));
  connection->port_allocator.reset(allocator);
  // Both ends must be stored and differ from 0; a single bound is ignored.
  int min_port = 0;
  int max_port = 0;
  if (settings_ && settings_->GetInt("portallocator_range_min", &min_port) &&
      settings_->GetInt("portallocator_range_max", &max_port) &&
      min_port != 0 && max_port != 0) {
    ApplyPortRange(connection, min_port, max_port);
  }
}

p2p::HttpPortAllocatorBase* JingleMessageHandler::CreateBrowserPortAllocator(
    const std::string& name) {
  // Ownership passes to the caller, while |network_manager_| and |http_client_| are only borrowed
  // by the allocator.
  return new OstinPortAllocator(network_manager_.get(),
                                version_info_->ProductTag(), http_client_.get(),
                                name);
}

void JingleMessageHandler::OnVn(const std::string& name,
                                const Json::Value& message) {
  BrowserConnection* connection = FindConnection(name);
  if (!connection) return;
  // Without an object as element 2 the method goes on with an empty one, so the one-time work and
  // the stored experiments still apply.
  Json::Value args;
  if (!vesk_base::GetValueFromJsonArray(message, 2, &args) ||
      !args.isObject()) {
    args = Json::Value(Json::objectValue);
  }

  // Runs for the first "vn" of a connection only; later ones update the port range and the
  // experiments.
  if (connection->first_vn_pending) {
    // The value must be a JSON true, so the text "true" does not count. The page must also name a
    // four-part plugin version not below kBrowserHttpMinVersion; otherwise the allocator from
    // OnConnectionOpened stays.
    const Json::Value& browser_http = args["useBrowserHttp"];
    std::string plugin_version;
    int version[4] = {0, 0, 0, 0};
    if (browser_http.isBool() && browser_http.asBool() &&
        vesk_base::GetStringFromJsonObject(args, "pluginversion",
                                           &plugin_version) &&
        vesk_base::ParseVersionString(plugin_version, 4, version) &&
        vesk_base::CompareVersions(version, kBrowserHttpMinVersion, 4) >= 0) {
      if (ConnectionHasSessions(name)) {
        // Its sessions gather through the allocator it has.
        LOG(LS_WARNING) << "Keeping the port allocator of " << name
                        << ": a session already uses it.";
      } else if (p2p::HttpPortAllocatorBase* allocator =
                     CreateBrowserPortAllocator(name)) {
        ConfigurePortAllocator(connection, allocator);
      }
    }
    connection->first_vn_pending = false;
    std::string user_agent;
    if (!vesk_base::GetStringFromJsonObject(args, "useragent", &user_agent)) {
      LOG(LS_ERROR) << "Failed to get user agent from vn message.";
      user_agent.clear();
    }
    // Started after the choice of allocator, so that the detected proxy is set on the one the
    // connection keeps.
    StartProxyDetection(user_agent, name);
    // The detection may end at once; the record is still the listener's.
    connection = FindConnection(name);
    if (!connection) return;
  }

  // Read only now, since the step above may have replaced the allocator and an earlier pointer
  // would dangle.
  p2p::HttpPortAllocatorBase* allocator = connection->port_allocator.get();
  int min_port = 0;
  int max_port = 0;
  // A range of 0 to 0 means that none is set. A range already accepted from the settings store
  // therefore wins over the page's, and a later "vn" cannot change one that is in place.
  if (allocator && allocator->min_port() == 0 && allocator->max_port() == 0 &&
      vesk_base::GetIntFromJsonObject(args, "min_port", &min_port) &&
      vesk_base::GetIntFromJsonObject(args, "max_port", &max_port) &&
      min_port != 0 && max_port != 0) {
    ApplyPortRange(connection, min_port, max_port);
  }

  Json::Value exps;
  if (!vesk_base::GetValueFromJsonObject(args, "exps", &exps) ||
      !connection->experiments.Update(exps)) {
    LOG(LS_ERROR) << "Unable to parse experiments json.";
  }
  std::string stored;
  // Stored experiments are applied after the page's, and also when the page sent none that could
  // be read.
  if (settings_ && settings_->GetString("exps", &stored)) {
    Json::Value value;
    if (!vesk_base::ParseJson(stored, &value, nullptr) ||
        !connection->experiments.Update(value)) {
      LOG(LS_ERROR) << "Unable to apply experiments preferences: " << stored;
    }
  }

  if (allocator) {
    // Changes the IPv6 bit alone and keeps the others. Without "v6" the bit is cleared even if it
    // came from the "portallocator_flags" override.
    uint32_t flags = allocator->flags();
    if (connection->experiments.Contains("v6")) {
      LOG(LS_INFO) << "Enabling IPv6 experiment";
      flags |= p2p::PORTALLOCATOR_ENABLE_IPV6;
    } else {
      flags &= ~static_cast<uint32_t>(p2p::PORTALLOCATOR_ENABLE_IPV6);
    }
    allocator->set_flags(flags);
  }
  LOG(LS_INFO) << "Active experiments: " << connection->experiments.ToString();
}

void JingleMessageHandler::StartProxyDetection(const std::string& user_agent,
                                               const std::string& name) {
  // The relay host decides which URL the proxy is detected for; a stored kRelayHostSetting takes
  // the place of the default.
  std::string relay_host = p2p::kDefaultRelayHost;
  if (settings_) settings_->GetString(kRelayHostSetting, &relay_host);
  auto* detection = new vesk_base::AutoDetectProxy(user_agent);
  detection->set_server_url("https://" + relay_host + "/");
  detection->SignalWorkDone.connect(this,
                                    &JingleMessageHandler::OnProxyDetected);
  // Entered before Start, because OnProxyDetected ignores a detection it does not find here and
  // the signal may come at once.
  proxy_detections_[detection] = name;
  detection->Start();
}

void JingleMessageHandler::OnProxyDetected(vesk_base::SignalThread* thread) {
  // Removing the entry means that Stop and the destructor no longer touch this detection, whose
  // last step here is Release. The name is copied because the entry goes away with it.
  auto it = proxy_detections_.find(thread);
  if (it == proxy_detections_.end()) return;
  const std::string name = it->second;
  proxy_detections_.erase(it);
  auto* detection = static_cast<vesk_base::AutoDetectProxy*>(thread);
  BrowserConnection* connection = FindConnection(name);
  // The connection may have closed, or been left without an allocator, while the detection ran;
  // the result is then dropped for it.
  if (connection && connection->port_allocator) {
    connection->port_allocator->set_proxy(version_info_->ProductTag(),
                                          detection->proxy());
  } else {
    LOG(LS_WARNING) << "Proxy detection for " << name
                    << " took longer than connection's lifetime";
  }
  // Log uploads use the proxy too, so it is passed on even when the connection is gone.
  if (log_manager_) log_manager_->set_proxy(detection->proxy());
  thread->Release();
}

void JingleMessageHandler::OnJingleFlags(const std::string& name,
                                         const Json::Value& message) {
  // Reads messages such as ["jf", [["stun.example.com", "3478"]], ["abcdef",
  // ["relay.example.com"]]]: STUN servers as element 1, the relay token and then the relay hosts
  // as element 2. The three results are applied separately, so a bad entry in one list does not
  // stop the others.
  BrowserConnection* connection = FindConnection(name);
  p2p::HttpPortAllocatorBase* allocator =
      connection ? connection->port_allocator.get() : nullptr;
  if (!allocator) {
    LOG(LS_WARNING) << "Ignoring jf for a connection without a port "
                    << "allocator: " << name;
    return;
  }

  // The token is always replaced: a "jf" without one clears the old one.
  Json::Value relay;
  std::string token;
  // Padding fills the token up to a multiple of four: 6 characters get two "=", 8 get none, and an
  // empty token stays empty.
  if (vesk_base::GetValueFromJsonArray(message, 2, &relay) &&
      relay.isArray() && relay.size() > 0 && relay[0u].isString()) {
    // The token travels without its base64 padding.
    token = relay[0u].asString();
    while (token.size() % 4 != 0) token += '=';
  } else {
    LOG(LS_ERROR) << "JingleMessageHandler::OnJingleFlags: no relay token.";
  }
  allocator->SetRelayToken(token);

  Json::Value stun;
  std::vector<vesk_base::SocketAddress> stun_hosts;
  if (vesk_base::GetValueFromJsonArray(message, 1, &stun) && stun.isArray()) {
    for (const Json::Value& entry : stun) {
      std::string host;
      Json::Value port_value;
      int port = 0;
      // The host must be a JSON string, while the port may be text or a number. One bad entry is
      // skipped and the rest of the list is still used.
      if (!vesk_base::GetStringFromJsonArray(entry, 0, &host) ||
          !entry[0u].isString() ||
          !vesk_base::GetValueFromJsonArray(entry, 1, &port_value) ||
          !ParseStunPort(port_value, &port)) {
        LOG(LS_ERROR) << "Ignoring STUN server with a bad host or port: "
                      << vesk_base::JsonValueToString(entry);
        continue;
      }
      stun_hosts.emplace_back(host, port);
    }
  }
  // An empty list is not passed on, so a message without usable servers leaves the allocator's
  // hosts alone. The relay hosts below follow the same rule, unlike the token.
  if (!stun_hosts.empty()) allocator->SetStunHosts(stun_hosts);

  std::vector<std::string> relay_hosts;
  if (relay.isArray()) {
    // Starts at 1 because element 0 is the token. Each host is the first element of an array of
    // its own.
    for (Json::ArrayIndex i = 1; i < relay.size(); ++i) {
      std::string host;
      if (vesk_base::GetStringFromJsonArray(relay[i], 0, &host) &&
          relay[i][0u].isString() && !host.empty()) {
        relay_hosts.push_back(host);
      } else {
        // An element without a host name would make the allocator ask a
        // relay at an empty host.
        LOG(LS_ERROR) << "Ignoring a relay host that is not a name.";
      }
    }
  }
  if (!relay_hosts.empty()) allocator->SetRelayHosts(relay_hosts);
  // Only the length of the token is logged, which keeps its text out of the log.
  LOG(LS_INFO) << "Port allocator of " << name << ": " << stun_hosts.size()
               << " STUN server(s), " << relay_hosts.size()
               << " relay host(s), relay token of " << token.size()
               << " characters";
}

void JingleMessageHandler::OnEncoderConfig(const std::string& name,
                                           const Json::Value& message) {
  // Parsed into a local first, so a message that cannot be read leaves the stored settings
  // unchanged. They are used by the next Initiate; running sessions are not touched.
  phone::VideoEncoderConfig config;
  BrowserConnection* connection = FindConnection(name);
  if (ParseVideoCodecOptions(message, &config) && connection) {
    connection->encoder_config = config;
  } else {
    LOG(LS_ERROR) << "Failed to set encoder config.";
  }
}

void JingleMessageHandler::ApplySettingsOverrides() {
  if (!settings_) return;
  // Only stored here; ConfigurePortAllocator applies the flags to each allocator configured
  // afterwards.
  int flags = 0;
  if (settings_->GetInt("portallocator_flags", &flags)) {
    LOG(LS_INFO) << "Using PortAllocator flags override: " << flags;
    allocator_flags_override_ = flags;
  }

  std::string text;
  // "video_maxcodec" is looked at only when "video_encoderconfig" is not stored. A stored but
  // unusable "video_encoderconfig" is logged and does not fall back to it.
  if (settings_->GetString("video_encoderconfig", &text)) {
    Json::Value value;
    phone::VideoEncoderConfig config;
    if (vesk_base::ParseJson(text, &value, nullptr) &&
        ParseVideoCodecOptions(value, &config) &&
        channel_manager_->SetDefaultVideoEncoderConfig(config)) {
      // From now on Initiate leaves the default encoder alone, whatever the page sends with "jec".
      // It is set only when the channel manager accepted the override.
      encoder_override_applied_ = true;
      LOG(LS_INFO) << "Using encoder config override: " << text;
    } else {
      LOG(LS_ERROR) << "Failed to apply encoder config override: " << text;
    }
  } else if (settings_->GetString("video_maxcodec", &text)) {
    Json::Value value;
    phone::VideoEncoderConfig config;
    if (vesk_base::ParseJson(text, &value, nullptr) &&
        ParseVideoCodec(value, &config.max_codec) &&
        channel_manager_->SetDefaultVideoEncoderConfig(config)) {
      encoder_override_applied_ = true;
      LOG(LS_INFO) << "Using max codec override: " << text;
    } else {
      LOG(LS_ERROR) << "Failed to apply max codec override: " << text;
    }
  }

  int concurrent = 0;
  if (settings_->GetInt("allow_concurrent_calls", &concurrent)) {
    // Any value other than 0 allows concurrent calls. Starting, accepting or focusing a call then
    // no longer takes the focus from another, and "fs" messages name no call.
    allow_concurrent_calls_ = concurrent != 0;
    if (allow_concurrent_calls_) LOG(LS_INFO) << "Allowing concurrent calls";
  }
}

// ---------------------------------------------------------------------------
// Browser ping, debug, log upload, connectivity check

void JingleMessageHandler::PingBrowsers() {
  // Keys are collected instead of pointers, because a send in the loop below may end sessions.
  // Each key is looked up again before it is used.
  std::vector<SessionKey> focused;
  for (const auto& [key, session] : sessions_) {
    if (IsCallType(session->session_type()) && session->HasFocus())
      focused.push_back(key);
  }
  for (const SessionKey& key : focused) {
    OstinMediaSession* session = FindSession(key.first, key.second);
    BrowserConnection* connection = FindConnection(key.first);
    // Covers a session or connection that an earlier ping in this round has ended, and pages
    // without the "pingbrowser" experiment.
    if (!session || !connection ||
        !connection->experiments.Contains("pingbrowser")) {
      continue;
    }
    Json::Value ping = PageMessage("ping");
    ping.append(session->jid());
    ping.append(session->id());
    Send(key.first, ping);
    // Counts pings since the last message from the connection, as OnMessageReceived sets the count
    // back to 0.
    const int count = ++ping_counts_[key];
    // The connection is given up when the count reaches kMaxUnansweredPings + 1. The error goes
    // out before the close, while there is still a connection to carry it.
    if (count > kMaxUnansweredPings) {
      // The send may have ended the session already.
      if (OstinMediaSession* live = FindSession(key.first, key.second))
        live->SendError(OstinMediaSession::kErrorBrowserUnresponsive);
      LOG(LS_ERROR) << "Destroy connection" << key.first
                    << ": The browser has not responded since " << count
                    << " pings.";
      if (listener_) listener_->CloseConnection(key.first);
      // At most one connection is closed in a round; the keys left over are pinged in the next
      // one.
      break;
    }
  }
  // Armed again however the loop ended, or the pings would stop after one round.
  SchedulePingBrowser();
}

void JingleMessageHandler::OnDebug(const std::string& name,
                                   const Json::Value& message) {
  // The command is element 3, after the session id that LookupSession reads.
  std::string command;
  if (!vesk_base::GetStringFromJsonArray(message, 3, &command) ||
      !message[3u].isString()) {
    LOG(LS_WARNING) << "OnDebug, no debug command";
    return;
  }
  OstinMediaSession* session = LookupSession(name, message, true);
  if (!session) {
    LOG(LS_WARNING) << "Debug command received outside of call.";
    return;
  }
  // Recording has conditions of its own, which other commands skip. The page must be a call page
  // and then either come from an internal host, or be a secure page with both the peer's address
  // and the connection's own in a maker domain.
  if (command == "record") {
    BrowserConnection* connection = FindConnection(name);
    const int kind = PageKind(connection);
    if (kind != PAGE_KIND_CALL) {
      LOG(LS_WARNING) << "Debug record command not enabled for front end '"
                      << kind << "'";
      return;
    }
    bool allowed = IsInternalHost(connection);
    if (!allowed && IsSecurePage(connection)) {
      const PeerDomainRules rules = PeerDomainRules::FromSettings(settings_);
      std::string own_jid;
      // All three must hold: a known address of the connection's own is needed before it can be
      // compared, so a failed ConnectionJid refuses the command.
      allowed = rules.IsMakerDomain(session->jid()) &&
                ConnectionJid(connection, &own_jid) &&
                rules.IsMakerDomain(own_jid);
    }
    if (!allowed) {
      LOG(LS_WARNING) << "Debug record command only enabled over https.";
      return;
    }
  }
  session->OnDebug(message);
}

void JingleMessageHandler::OnUploadLog(const std::string& name,
                                       const Json::Value& message) {
  std::string chat_jid;
  std::string log_id;
  // A missing element becomes an empty text and the upload still goes ahead.
  if (!vesk_base::GetStringFromJsonArray(message, 1, &chat_jid))
    chat_jid.clear();
  if (!vesk_base::GetStringFromJsonArray(message, 2, &log_id)) log_id.clear();
  // A session that is not a call keeps no log of its own to wait for: it
  // requests no upload when it ends, so the flag set on it would lose the
  // request. Its upload goes at once, as for an unknown id.
  OstinMediaSession* session = LookupSession(name, message, false);
  if (session && IsCallType(session->session_type())) {
    session->set_upload_log_at_end(true);
    LOG(LS_INFO) << "JingleMessageHandler::OnUploadLog, session in progress; "
                 << "log will be uploaded when the session terminates.";
    return;
  }
  RequestLogUpload(name, chat_jid, log_id);
}

void JingleMessageHandler::RequestLogUpload(const std::string& name,
                                            const std::string& chat_jid,
                                            const std::string& log_id) {
  if (!log_manager_) return;
  // The number ties the later answer to the connection that asked, since UploadLogs is given
  // neither the name nor the chat address.
  const int id = next_upload_request_++;
  // Recorded before the upload starts, because OnLogUploaded needs the entry even when the upload
  // fails at once.
  upload_requests_[id] = UploadRequest{name, chat_jid, log_id};
  LOG(LS_INFO) << "Uploading log id: " << log_id << " chat-jid: " << chat_jid;
  const std::string email =
      listener_ ? listener_->ActiveConnectionJid() : std::string();
  const int result = log_manager_->UploadLogs(log_id, email, id);
  // A failed start is reported by the same path as a finished upload, so the page gets one kind of
  // answer in both cases.
  if (result != LogManager::UPLOAD_OK) OnLogUploaded(result, std::string(), id);
}

void JingleMessageHandler::OnLogUploaded(int code, const std::string& text,
                                         int request_id) {
  // The entry is used once: a second report for the same number finds nothing and sends no second
  // answer. It is copied before the erase because the answer is built from it.
  auto it = upload_requests_.find(request_id);
  if (it == upload_requests_.end()) return;
  const UploadRequest request = it->second;
  upload_requests_.erase(it);
  Json::Value answer = PageMessage("uploadlogresponse");
  answer.append(request.chat_jid);
  answer.append(request.log_id);
  answer.append(code);
  answer.append(text);
  Send(request.connection, answer);
}

p2p::ConnectivityChecker* JingleMessageHandler::CreateConnectivityChecker(
    const std::string& jid, const std::string& session_id,
    const std::string& name) {
  // Held by a unique_ptr until it has started, so a failed start frees it. It then passes to
  // |checker_thread_|, and ReleaseConnectivityChecker lets it delete itself.
  auto worker = std::make_unique<vesk_base::Thread>();
  if (!worker->Start()) {
    LOG(LS_ERROR) << "Failed to start the connectivity check's thread";
    return nullptr;
  }
  BrowserConnection* connection = FindConnection(name);
  // The check uses the relay token the connection received with "jf", or an empty one when there
  // is no allocator.
  const std::string token =
      connection && connection->port_allocator
          ? connection->port_allocator->relay_token()
          : std::string();
  checker_thread_ = worker.release();
  return new p2p::ConnectivityChecker(checker_thread_, jid, session_id,
                                      version_info_->ProductTag(), token,
                                      name);
}

void JingleMessageHandler::OnCheckConnectivity(const std::string& name,
                                               const Json::Value& message) {
  BrowserConnection* connection = FindConnection(name);
  // Only one check exists at a time. |checker_| stays set until the deferred release has run, so a
  // request that comes just after an answer is ignored too.
  if (!connection || !connection->experiments.Contains("cc") || checker_)
    return;
  std::string jid;
  std::string session_id;
  if (!vesk_base::GetStringFromJsonArray(message, 1, &jid) ||
      !message[1u].isString() ||
      !vesk_base::GetStringFromJsonArray(message, 2, &session_id) ||
      !message[2u].isString()) {
    LOG(LS_ERROR) << "JingleMessageHandler::OnCheckConnectivity: "
                  << "couldn't get jid and session id from array ("
                  << RedactedJsonText(message) << ")";
    return;
  }
  p2p::ConnectivityChecker* checker =
      CreateConnectivityChecker(jid, session_id, name);
  if (!checker) return;
  // Stored before Initialize so that the failure path below can release the checker and its thread
  // together.
  checker_.reset(checker);
  checker_connection_ = name;
  if (!checker->Initialize()) {
    LOG(LS_ERROR) << "Failed to initialize the connectivity checker";
    ReleaseConnectivityChecker();
    return;
  }
  // Connected before Start, so that a check which finishes quickly is not missed.
  checker->SignalCheckDone.connect(
      this, &JingleMessageHandler::OnConnectivityChecked);
  checker->Start();
}

void JingleMessageHandler::OnConnectivityChecked(
    p2p::ConnectivityChecker* checker) {
  // Ignores a signal from any checker other than the current one, whose connection name is the one
  // kept for the answer.
  if (checker != checker_.get()) return;
  Json::Value networks;
  NetworkInfoToJson(checker->GetResults(), &networks);
  Json::Value answer = PageMessage("checkconnectivity");
  answer.append(checker->jid());
  answer.append(checker->session_id());
  answer.append(networks);
  Send(checker_connection_, answer);
  // The checker is still emitting this signal: it goes on the next turn.
  checker->SignalCheckDone.disconnect(this);
  if (thread_) thread_->Post(this, MSG_RELEASE_CHECKER);
}

void JingleMessageHandler::ReleaseConnectivityChecker() {
  // A release still queued is removed first; it would otherwise delete a checker created after
  // this call.
  if (thread_) thread_->Clear(this, MSG_RELEASE_CHECKER);
  // The member is emptied before the work begins and the local pointer carries on. With no checker
  // and no thread the method does nothing more than clear its fields, so it may be called
  // repeatedly.
  vesk_base::Thread* worker = checker_thread_;
  checker_thread_ = nullptr;
  if (checker_ && worker) {
    // Its ports live on the worker: they are closed there first.
    worker->Send(checker_.get(), p2p::ConnectivityChecker::MSG_STOP);
  }
  checker_.reset();
  checker_connection_.clear();
  // The worker quits only after the checker is gone, because the checker was built on this thread.
  // It deletes itself when done, so |worker| must not be used after this block.
  if (worker) {
    worker->SetDeleteSelfWhenDone(true);
    worker->Quit();
  }
}

}  // namespace ostin
