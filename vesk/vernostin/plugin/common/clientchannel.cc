/*
 * Runs a small state machine around one socket, driven by the socket's signals and by delayed
 * messages the channel posts to itself. Start tries to connect and, failing that, launches the
 * helper and retries. Page messages enter through Send, which catches kill requests and queues
 * while there is no connection; helper messages enter through OnSocketMessage and go to the
 * delegate, except relay requests, whose answers return through SendHttpResponse. When a
 * connection is lost or stays silent, state_, restart_tried_ and pending_checks_ together decide
 * between a restart, another connect and telling the page that the helper is dead.
 */
#include "vesk/vernostin/plugin/common/clientchannel.h"

#include <json/json.h>

#include <memory>

#include "vesk/base/filesystem.h"
#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/pathname.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/vernostin/framedmessagesocket.h"
#include "vesk/vernostin/messageredaction.h"
#include "vesk/vernostin/messagesocket.h"
#include "vesk/vernostin/ostinprocmanager.h"
#include "vesk/vernostin/plugin/common/browserthreadregistry.h"
#include "vesk/vernostin/plugin/common/pluginutils.h"
#include "vesk/vernostin/versioninfo.h"

namespace ostin {

namespace {

// The version of both plugin files.
const char kPluginVersion[] = "3.3.3.8675";

// Finished JSON texts, handed to Deliver as they are.
const char kReadyMessage[] = "[\"o-ready\"]";
const char kDeadMessage[] = "[\"o-dead\"]";
const char kKilledMessage[] = "[\"o-killed\"]";

// The compact writer's text, which ends with a line feed.
std::string CompactWithNewline(const Json::Value& value) {
  return vesk_base::JsonValueToString(value) + "\n";
}

}  // namespace

ClientChannel* ClientChannel::Create(ClientChannelDelegate* delegate,
                                     const std::string& url) {
  // Checked before anything is built, so a refused page leaves no object behind. On success the
  // caller owns the channel.
  if (!PluginUtils::IsAllowedUrl(url)) {
    LOG(LS_ERROR) << "ClientChannel::Create failed, " << url
                  << " is not an allowed URL.";
    return nullptr;
  }
  return new ClientChannel(delegate, url);
}

ClientChannel::ClientChannel(ClientChannelDelegate* delegate,
                             const std::string& url)
    : delegate_(delegate), url_(url) {}

ClientChannel::~ClientChannel() {
  LOG_F(LS_VERBOSE);
  if (socket_) Stop();
  // Stop hands the socket to the queue; one still held here was never
  // started (or Stop found it not running).
  delete socket_;
  socket_ = nullptr;
  pending_.clear();
  // Records the front end has not sent back die with the channel, so it must not touch them
  // afterwards.
  for (HttpResponseInfo* response : outstanding_responses_) delete response;
  outstanding_responses_.clear();
  disconnect_all();
}

bool ClientChannel::Start() { return Start(new FramedMessageSocket()); }

// True means that the attempt is under way, not that the helper has answered; the page learns that
// from "o-ready". A false return leaves no new socket behind and no extra count on the browser
// thread.
bool ClientChannel::Start(FramedMessageSocket* socket) {
  if (!socket) {
    LOG(LS_ERROR) << "ClientChannel::Start: Invalid argument: socket";
    return false;
  }
  LOG_F(LS_VERBOSE);
  if (IsRunning()) {
    LOG(LS_ERROR) << "Called ClientChannel::Start() on a client channel "
                     "which was already running.";
    delete socket;
    return false;
  }

  // Comes first because PostDelayed, and with it each retry, needs a current Thread. It is paired
  // with the release in Stop or in the failure path below.
  browser_thread_ = BrowserThreadRegistry::AcquireBrowserThread();
  socket_ = socket;
  // The slots are connected before the first connect, so that events raised during that call are
  // not missed.
  socket_->SignalPortFileRead.connect(this, &ClientChannel::OnPortFileRead);
  socket_->SignalConnected.connect(this, &ClientChannel::OnSocketConnected);
  socket_->SignalAuthorized.connect(this, &ClientChannel::OnSocketAuthorized);
  socket_->SignalMessage.connect(this, &ClientChannel::OnSocketMessage);
  socket_->SignalClosed.connect(this, &ClientChannel::OnSocketClosed);

  socket_->set_port_file_path(GetPortFilePath(kMessagePortFile));
  Json::Value description(Json::objectValue);
  description["url"] = url_;
  socket_->set_host_description(vesk_base::JsonValueToString(description));

  // False means that the attempt could not even be begun. The helper is then launched, and
  // MSG_CONNECT tries again after kConnectRetryMs.
  if (InitiateConnection()) return true;

  LOG(LS_INFO) << "VeskHost not running. Starting new process...";
  if (!StartOstin()) {
    delete socket_;
    socket_ = nullptr;
    BrowserThreadRegistry::ReleaseBrowserThread(&browser_thread_);
    return false;
  }
  LOG(LS_INFO) << "Waiting for VeskHost to start...";
  PostDelayed(kConnectRetryMs, MSG_CONNECT);
  return true;
}

void ClientChannel::Stop() {
  LOG_F(LS_VERBOSE);
  if (!IsRunning()) {
    LOG(LS_ERROR) << "Called ClientChannel::Stop() on a client channel which "
                     "was not running.";
    return;
  }
  // State and socket_ are reset before Close, so a close event raised by that call fails
  // IsOurSocket and cannot set off a restart.
  state_ = kNotConnected;
  FramedMessageSocket* socket = socket_;
  socket_ = nullptr;
  socket->Close();
  socket->SignalPortFileRead.disconnect(this);
  socket->SignalConnected.disconnect(this);
  socket->SignalAuthorized.disconnect(this);
  socket->SignalMessage.disconnect(this);
  socket->SignalClosed.disconnect(this);
  // Stop may run inside one of the socket's own events: it is deleted from
  // the queue once that event has returned.
  vesk_base::Thread* thread = vesk_base::Thread::Current();
  if (thread) {
    thread->Dispose(socket);
  } else {
    delete socket;
  }
  BrowserThreadRegistry::ReleaseBrowserThread(&browser_thread_);
}

void ClientChannel::GetVersion(std::string* out) {
  if (out) *out = VersionInfo::NormalizeVersion(kPluginVersion);
}

// A kind other than kMessagePortFile yields the web socket name. Without a data folder the result
// is empty, which ReadPortFileOfKind turns into false.
std::string ClientChannel::GetPortFilePath(int kind) {
  vesk_base::Pathname path;
  if (!vesk_base::Filesystem::default_filesystem()->GetAppDataFolder(&path,
                                                                     true)) {
    LOG(LS_ERROR) << "No application data folder for the port file.";
    return std::string();
  }
  path.SetFilename(kind == kMessagePortFile ? kPortFileName
                                            : kWebSocketPortFileName);
  return path.pathname();
}

bool ClientChannel::ReadPortFileOfKind(int kind, int* port,
                                       std::string* cookie) {
  const std::string path = GetPortFilePath(kind);
  if (path.empty()) return false;
  return MessageSocket::ReadPortFile(path, port, cookie, nullptr);
}

// ---------------------------------------------------------------------------
// Seams

bool ClientChannel::IsRunning() { return socket_ != nullptr; }

// The error pointer must not be null. False with error 0 covers the case of no socket.
bool ClientChannel::ConnectClientSocket(int* error) {
  *error = 0;
  if (!socket_) return false;
  return socket_->ConnectClient(error);
}

void ClientChannel::CloseSocket() {
  if (socket_) socket_->Close();
}

// The retries, restarts and online checks all go through here. Without a current Thread the
// message is lost and only the log tells.
void ClientChannel::PostDelayed(int delay_ms, uint32_t id) {
  vesk_base::Thread* thread = vesk_base::Thread::Current();
  if (!thread) {
    LOG(LS_ERROR) << "No thread to post message " << id << " to.";
    return;
  }
  thread->PostDelayed(delay_ms, this, id);
}

// The page hears of step 2 whether or not the launch worked; the error field is what sets a
// failure apart.
bool ClientChannel::StartOstin() {
  int error = 0;
  const bool started = PluginUtils::StartOstin(&error);
  SendProgress(2, error);
  return started;
}

// ---------------------------------------------------------------------------
// Connection

bool ClientChannel::InitiateConnection() {
  LOG_F(LS_VERBOSE);
  int error = 0;
  const bool connected = ConnectClientSocket(&error);
  // A failure without an error code is not reported to the page; a success is reported as step 1
  // with no error field.
  if (connected || error != 0) SendProgress(1, error);
  if (connected) {
    LOG(LS_INFO) << "Initiated connection to VeskHost";
    return true;
  }
  LOG(LS_WARNING) << "Could not initiate VeskHost connection";
  return false;
}

void ClientChannel::OnMessage(vesk_base::Message* msg) {
  LOG_F(LS_VERBOSE);
  switch (msg->id) {
    case MSG_CONNECT:
      // A channel stopped meanwhile has no socket to connect; it must not
      // keep trying for ever.
      if (!IsRunning()) return;
      LOG(LS_INFO) << "Attempting to connect to VeskHost...";
      // Each failed try posts the next one, with no limit while the channel runs. A helper that
      // becomes reachable 2.5 s after launch is met by the third try, at about 3 s.
      if (!InitiateConnection()) {
        LOG(LS_INFO) << "Waiting for VeskHost to start...";
        PostDelayed(kConnectRetryMs, MSG_CONNECT);
      }
      break;
    case MSG_RESTART:
      LOG(LS_INFO) << "Restarting VeskHost...";
      // A failed launch posts nothing further, so this chain of retries ends here.
      if (StartOstin()) {
        LOG(LS_INFO) << "Waiting for VeskHost to start...";
        PostDelayed(kConnectRetryMs, MSG_CONNECT);
      }
      break;
    case MSG_ONLINE_CHECK:
      HandleOnlineCheck();
      break;
    default:
      LOG(LS_WARNING) << "ClientChannel: unknown message id " << msg->id;
      break;
  }
}

// Turns away late events from a socket that Stop has given up but that still waits in the queue
// for its deletion.
bool ClientChannel::IsOurSocket(MessageSocket* socket) const {
  if (socket != nullptr && socket == socket_) return true;
  LOG(LS_ERROR) << "Not our socket!";
  return false;
}

// Only reports. Whether to launch the helper or try again is decided from the result of
// ConnectClientSocket.
void ClientChannel::OnPortFileRead(MessageSocket* /*socket*/, int error) {
  if (error != 0) {
    LOG(LS_WARNING) << "Unreadable or no port file.  Could not initiate "
                       "VeskHost connection";
  }
  SendProgress(0, error);
}

void ClientChannel::OnSocketConnected(MessageSocket* socket) {
  if (!IsOurSocket(socket)) return;
  LOG_F(LS_VERBOSE);
  state_ = kConnected;
  SendProgress(3, 0);
  LOG(LS_INFO) << "Socket connection established";
  ScheduleOnlineCheck();
}

void ClientChannel::ScheduleOnlineCheck() {
  LOG_F(LS_INFO) << "Online check in " << kOnlineCheckMs << "ms";
  // A posted check is not withdrawn when the connection changes. The count lets HandleOnlineCheck
  // tell the newest check from older ones.
  ++pending_checks_;
  PostDelayed(kOnlineCheckMs, MSG_ONLINE_CHECK);
}

void ClientChannel::OnSocketAuthorized(MessageSocket* socket) {
  if (!IsOurSocket(socket)) return;
  LOG(LS_INFO) << "AUTHORIZED; socket handshake complete";
  // Set before the queue is flushed and the page is told, so a message sent in answer to "o-ready"
  // goes straight to the socket. Queued messages leave first, in the order they were sent.
  state_ = kAuthorized;
  std::list<std::string> queued;
  // Emptied by the swap before sending, so no message can be flushed a second time on a later
  // connection.
  queued.swap(pending_);
  for (const std::string& message : queued) SendData(message);
  Deliver(kReadyMessage);
}

void ClientChannel::HandleOnlineCheck() {
  LOG(LS_INFO) << "Starting check";
  if (!IsRunning()) {
    LOG(LS_INFO) << "Channel not running; aborting check";
    return;
  }
  // Only the last outstanding check acts. With connections at 0 s and 3 s the count is 2: the
  // check at 5 s reads 2, lowers it to 1 and is ignored; the one at 8 s reads 1 and judges the
  // state.
  const int before = pending_checks_--;
  if (before != 1) {
    LOG(LS_WARNING) << "More checks pending, current check ignored";
    return;
  }
  switch (state_) {
    case kAuthorized:
    case kRunning:
      LOG_F(LS_INFO) << "OK; current state: " << state_;
      return;
    // The socket connected, but the handshake did not finish within kOnlineCheckMs. The first time
    // this leads to a restart of the helper, after that to "o-dead".
    case kConnected:
      CloseSocket();
      // Closing emits nothing: the channel has no connection from here on,
      // and a failed reconnect must be seen as one.
      state_ = kNotConnected;
      if (!restart_tried_) {
        Restart("Not authorized; attempting to restart ostin");
      } else {
        LOG(LS_WARNING) << "Not authorized; restart already tried, giving up";
        Deliver(kDeadMessage);
      }
      return;
    // The connection was lost after this check was posted. The same single restart applies.
    default:
      if (!restart_tried_) {
        Restart("Not connected; try to restart ostin");
      } else {
        LOG(LS_WARNING) << "Not connected; restart already tried, giving up";
        Deliver(kDeadMessage);
      }
      return;
  }
}

void ClientChannel::Restart(const std::string& reason) {
  LOG(LS_WARNING) << reason;
  // Marks the one restart as used. OnSocketMessage clears the flag once a helper has proved
  // itself, so a helper that never gets that far is not relaunched over and over.
  restart_tried_ = true;
  PostDelayed(kRestartDelayMs, MSG_RESTART);
}

void ClientChannel::OnSocketClosed(MessageSocket* socket, int reason) {
  if (!IsOurSocket(socket)) return;
  LOG_F(LS_VERBOSE);
  SendProgress(4, reason);
  // The old state picks the reaction, while state_ is already reset when "o-dead" is delivered. A
  // message the page sends from that handler is therefore queued for the next connection instead
  // of going to the closed socket.
  const int old_state = state_;
  state_ = kNotConnected;
  switch (old_state) {
    // The attempt began but never reached a connection, as when the port file names a port nobody
    // serves any more. The first failure relaunches the helper; later ones only try to connect
    // again, each after kConnectRetryMs.
    case kNotConnected:
      LOG(LS_WARNING) << "Connection to VeskHost failed, reason=" << reason;
      if (!restart_tried_) {
        Restart("Stale port file; attempting to restart ostin.");
      } else {
        LOG(LS_WARNING) << "Read from a stale port file, but already tried to "
                           "restart ostin. Attempting to reconnect.";
        PostDelayed(kConnectRetryMs, MSG_CONNECT);
      }
      break;
    // Nothing is posted here. The online check scheduled on connecting is still due, and it finds
    // kNotConnected and then restarts the helper or reports "o-dead".
    case kConnected:
      LOG(LS_WARNING)
          << "Connection lost while waiting for authorization reason="
          << reason;
      LOG(LS_ERROR) << "No more retries remaining. Giving up on starting "
                       "ostin.";
      break;
    case kAuthorized:
      LOG(LS_ERROR) << "Connection to VeskHost lost while responding to "
                       "getVersion.  Give up.  reason="
                    << reason;
      Deliver(kDeadMessage);
      LOG(LS_ERROR) << "No more retries remaining. Giving up on starting "
                       "ostin.";
      break;
    // A helper that had been working is restarted whatever restart_tried_ says. Restart sets the
    // flag again, so a replacement that connects but never authorizes ends in "o-dead" rather than
    // in another launch.
    case kRunning:
      LOG(LS_WARNING) << "Connection to VeskHost lost, reason=" << reason;
      Deliver(kDeadMessage);
      restart_tried_ = false;
      Restart("Possible ostin crash; attempting to restart ostin.");
      break;
    default:
      break;
  }
}

// Steps are 0 port file read, 1 connect begun, 2 helper launched, 3 socket connected, 4 socket
// closed. The step is sent as a string and the error as a number: step 4 with reason 10 gives
// ["o-connect",{"error":10,"step":"4"}].
void ClientChannel::SendProgress(int step, int error) {
  Json::Value details(Json::objectValue);
  details["step"] = std::to_string(step);
  if (error != 0) details["error"] = error;
  Json::Value message(Json::arrayValue);
  message.append("o-connect");
  message.append(details);
  Deliver(vesk_base::JsonValueToString(message));
}

void ClientChannel::Deliver(const std::string& message) {
  // A direct call: the delegate may call Send or Stop before it returns, so members the caller
  // still relies on must be settled first.
  if (delegate_) delegate_->OnMessage(message);
}

// ---------------------------------------------------------------------------
// Page to helper

bool ClientChannel::Send(const std::string& message) {
  LOG_F(LS_VERBOSE);
  // Tested before the running check, so a page can kill helpers through a channel that is stopped
  // or was never started.
  if (HandleKillRequest(message)) return true;
  if (!IsRunning()) {
    LOG(LS_ERROR) << "Called ClientChannel::Send() on a client channel which "
                     "was not running.";
    return false;
  }
  // Kept until OnSocketAuthorized flushes the queue. True means that the message was accepted; a
  // failure in SendData is only logged.
  if (state_ == kNotConnected) {
    pending_.push_back(message);
    return true;
  }
  SendData(message);
  return true;
}

bool ClientChannel::SendData(const std::string& message) {
  if (socket_ && socket_->Send(message)) {
    LOG(LS_VERBOSE) << "C->O: " << RedactMessage(message);
    return true;
  }
  LOG(LS_ERROR) << "Send failed: " << RedactMessage(message);
  return false;
}

bool ClientChannel::HandleKillRequest(const std::string& message) {
  // Parsed whatever its text: the method's name may be written with escapes
  // ("\u006bill") and is a kill request all the same.
  Json::Value value;
  if (!vesk_base::ParseJson(message, &value, nullptr) || !value.isArray()) return false;
  std::string method;
  if (!vesk_base::GetStringFromJsonArray(value, 0, &method) ||
      method != "kill") {
    return false;
  }
  bool force = false;
  // A kill without a boolean in element 1 also returns false, so Send goes on to treat it like any
  // other message.
  if (!vesk_base::GetBoolFromJsonArray(value, 1, &force)) {
    LOG(LS_ERROR) << "Ignoring malformed 'kill' request (required boolean "
                     "'force' paramter)";
    return false;
  }
  LOG(LS_VERBOSE) << "Received kill request, force: " << force;
  if (IsRunning()) {
    LOG(LS_WARNING) << "Kill requested on a running client channel. Stopping "
                       "the channel.";
    // The channel lets go of its socket before the processes end; otherwise OnSocketClosed would
    // take the kill for a crash and launch the helper again.
    Stop();
    Deliver(kDeadMessage);
  }
  const int killed = KillOstinProcesses(force);
  LOG(LS_INFO) << "Killed " << killed << " ostin process(es)";
  // Sent even when no process was found. A running channel's page sees "o-dead" first and then
  // "o-killed"; a stopped one sees only "o-killed".
  Deliver(kKilledMessage);
  return true;
}

int ClientChannel::KillOstinProcesses(bool force) {
  return OstinProcManager::KillAll(false, force);
}

// ---------------------------------------------------------------------------
// Helper to page

void ClientChannel::OnSocketMessage(MessageSocket* socket,
                                    const std::string& text) {
  if (!IsOurSocket(socket)) return;
  LOG(LS_VERBOSE) << "O->C: " << RedactMessage(text);
  // The first text containing "vn" in quotes after authorization moves the channel to kRunning and
  // makes a restart available again. It is a plain substring test, and the text still goes on to
  // the page.
  if (state_ == kAuthorized && text.find("\"vn\"") != std::string::npos) {
    state_ = kRunning;
    restart_tried_ = false;
  }
  // The substring test spares most texts a parse. ["chat","httprequest"] passes it, but element 0
  // is "chat", so it is delivered to the page; a text that passes and cannot be parsed is dropped.
  if (text.find("\"httprequest\"") != std::string::npos) {
    Json::Value value;
    std::string method;
    if (!vesk_base::ParseJson(text, &value, nullptr)) {
      LOG(LS_WARNING) << "Dropping unparsable relay request from VeskHost";
      return;
    }
    // Only a message whose method is "httprequest" is a relay request; any
    // other message that merely quotes the word goes to the page.
    if (vesk_base::GetStringFromJsonArray(value, 0, &method) &&
        method == "httprequest") {
      HandleHttpRequestMessage(value);
      return;
    }
  }

  const uint32_t start = vesk_base::Time();
  Deliver(text);
  const int32_t elapsed = vesk_base::TimeDiff(vesk_base::Time(), start);
  // Deliver returns only after the delegate has, so the time covers the page's handler. 1000 ms is
  // not reported, 1500 ms is logged, and 2500 ms is logged and also sent to the helper as a
  // "comment" message.
  if (elapsed > kSlowHandlerWarnMs) {
    const std::string comment = "JS layer took " + std::to_string(elapsed) +
                                "ms to handle message.";
    LOG(LS_WARNING) << comment;
    if (elapsed > kSlowHandlerCommentMs) {
      Json::Value message(Json::arrayValue);
      message.append("comment");
      message.append(comment);
      Send(CompactWithNewline(message));
    }
  }
}

// The array holds the method, id, details, headers and body, in that order. Without a valid id no
// answer could be matched to the request, so it is dropped; the other elements may be missing and
// leave their fields at the initial values.
void ClientChannel::HandleHttpRequestMessage(const Json::Value& value) {
  unsigned int id = 0;
  Json::Value element;
  if (!vesk_base::GetValueFromJsonArray(value, 1, &element) ||
      !vesk_base::GetUIntFromJson(element, &id)) {
    LOG(LS_WARNING) << "Relay request from VeskHost without a valid id";
    return;
  }
  HttpRequestInfo request;
  Json::Value details;
  if (vesk_base::GetValueFromJsonArray(value, 2, &details)) {
    vesk_base::GetStringFromJsonObject(details, "verb", &request.verb);
    vesk_base::GetStringFromJsonObject(details, "proto", &request.proto);
    vesk_base::GetStringFromJsonObject(details, "host", &request.host);
    vesk_base::GetIntFromJsonObject(details, "port", &request.port);
    vesk_base::GetStringFromJsonObject(details, "path", &request.path);
  }
  if (vesk_base::GetValueFromJsonArray(value, 3, &element)) {
    vesk_base::GetStringFromJson(element, &request.headers);
  }
  if (vesk_base::GetValueFromJsonArray(value, 4, &element)) {
    vesk_base::GetStringFromJson(element, &request.body);
  }

  auto* response = new HttpResponseInfo();
  response->error = HttpResponseInfo::kOk;
  response->id = static_cast<int>(id);
  // Registered before the delegate sees it, so a front end may call SendHttpResponse from within
  // HandleHttpRequest. One that returns false must not have done so, because the record is then
  // completed and sent here.
  outstanding_responses_.insert(response);
  if (!delegate_ || !delegate_->HandleHttpRequest(request, response)) {
    response->error = HttpResponseInfo::kCannotRequest;
    SendHttpResponse(response);
  }
}

void ClientChannel::SendHttpResponse(HttpResponseInfo* response) {
  // The erase is both lookup and removal: the pointer is not followed unless it is in the set, and
  // a second call with the same record is refused.
  if (!response || outstanding_responses_.erase(response) == 0) {
    LOG(LS_ERROR) << "ClientChannel::SendHttpResponse: unknown response";
    return;
  }
  Json::Value details(Json::objectValue);
  details["error"] = response->error;
  details["lastmodified"] = response->lastmodified;
  if (response->url) details["url"] = response->url;

  Json::Value message(Json::arrayValue);
  message.append("httpresponse");
  message.append(response->id);
  message.append(details);
  // The headers element is always there (empty when the browser gave none)
  // so that the body stays element 4, where the helper reads it. The body
  // is taken whole, zero bytes included.
  message.append(response->headers ? response->headers : "");
  // With no body the array ends after the headers, for example
  // ["httpresponse",7,{"error":0,"lastmodified":0},""].
  if (response->body.Length() > 0) {
    message.append(Json::Value(
        response->body.Data(), response->body.Data() + response->body.Length()));
  }
  // The message holds its own copies by now. The caller's pointer is invalid from here on, whether
  // or not Send succeeds.
  delete response;
  // Goes through Send rather than SendData, so an answer finished between two connections is
  // queued; on a stopped channel it is lost.
  Send(CompactWithNewline(message));
}

}  // namespace ostin
