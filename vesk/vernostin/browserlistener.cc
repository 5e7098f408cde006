#include "vesk/vernostin/browserlistener.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "vesk/base/filesystem.h"
#include "vesk/base/json.h"
#include "vesk/base/logging.h"
#include "vesk/base/pathname.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/browserconnection.h"
#include "vesk/vernostin/framedmessagesocket.h"
#include "vesk/vernostin/messageredaction.h"
#include "vesk/vernostin/messagesocket.h"
#include "vesk/vernostin/websocketmessagesocket.h"

namespace ostin {

const char BrowserListener::kPluginConnectionPrefix[] = "BrowserConnection-";
const char BrowserListener::kWebSocketConnectionPrefix[] =
    "WebSocketConnection-";

namespace {

// One counter for both kinds of connection, for the life of the process.
std::atomic<int> connection_counter{0};

// The message id of a connection's handshake deadline.
constexpr uint32_t kAuthDeadlineId = 1;

// Payload of the deadline: the connection's name.
struct AuthDeadlineData : public vesk_base::MessageData {
  explicit AuthDeadlineData(std::string n) : name(std::move(n)) {}
  std::string name;
};

}  // namespace

BrowserListener::BrowserListener(vesk_base::Thread* thread) : thread_(thread) {
  LOG(LS_VERBOSE) << "ostin::BrowserListener::BrowserListener" << ": ";
}

BrowserListener::~BrowserListener() {
  LOG(LS_VERBOSE) << "ostin::BrowserListener::~BrowserListener" << ": ";
  Stop();
}

bool BrowserListener::ParseMessage(const std::string& text,
                                   Json::Value* value, std::string* errors) {
  return vesk_base::ParseJson(text, value, errors);
}

bool BrowserListener::Start() {
  LOG(LS_VERBOSE) << "ostin::BrowserListener::Start" << ": ";
  if (plugin_listener_ || websocket_listener_) return false;

  std::unique_ptr<MessageSocket> plugin(CreatePluginListener());
  std::unique_ptr<MessageSocket> websocket(CreateWebSocketListener());
  std::string folder;
  bool ok = plugin && websocket && GetPortFileFolder(&folder);
  if (ok) {
    plugin->set_port_file_path(folder + kPortFileName);
    websocket->set_port_file_path(folder + kWebSocketPortFileName);
    ok = plugin->Listen() && websocket->Listen();
  }
  if (!ok) {
    LOG(LS_ERROR) << "Unable to start server socket.";
    // Closing a listening socket deletes its port file.
    if (plugin) plugin->Close();
    if (websocket) websocket->Close();
    return false;
  }

  LOG(LS_INFO) << "Listening on port: " << plugin->port() << " (plugin), "
               << websocket->port() << " (websocket)";
  plugin_listener_ = std::move(plugin);
  websocket_listener_ = std::move(websocket);
  plugin_listener_->SignalReadyToAccept.connect(this,
                                                &BrowserListener::OnAccept);
  websocket_listener_->SignalReadyToAccept.connect(this,
                                                   &BrowserListener::OnAccept);
  return true;
}

void BrowserListener::Stop() {
  LOG(LS_VERBOSE) << "ostin::BrowserListener::Stop" << ": ";
  DeleteListeners();
  std::list<BrowserConnection*> doomed;
  doomed.swap(connections_);
  by_name_.clear();
  by_socket_.clear();
  last_found_ = nullptr;
  active_connection_ = nullptr;
  for (BrowserConnection* connection : doomed) {
    // A handler may stop the listener while its socket is delivering a
    // message; that socket must outlive the delivery.
    if (dispatch_depth_ > 0 && thread_) {
      DetachSocket(connection);
      thread_->Dispose(connection);
    } else {
      delete connection;
    }
  }
}

void BrowserListener::DeleteListeners() {
  if (plugin_listener_) plugin_listener_->Close();
  if (websocket_listener_) websocket_listener_->Close();
  plugin_listener_.reset();
  websocket_listener_.reset();
}

void BrowserListener::SendToConnection(const std::string& name,
                                       const Json::Value& message,
                                       int severity) {
  BrowserConnection* connection = FindConnection(name);
  if (!connection) {
    LOG(LS_ERROR) << "Trying to send message to unknown connection: " << name;
    return;
  }
  std::string text = vesk_base::JsonValueToString(message);
  LOG_V(severity) << "Sending " << RedactedJsonText(message, text.size()) << " to " << name;
  connection->socket()->Send(text);
}

void BrowserListener::SendToConnections(const std::vector<std::string>& names,
                                        const Json::Value& message,
                                        int severity) {
  if (names.empty()) return;
  std::string text = vesk_base::JsonValueToString(message);
  if (vesk_base::LogMessage::Loggable(severity)) {
    std::string joined;
    for (const std::string& name : names) {
      if (!joined.empty()) joined += ", ";
      joined += name;
    }
    LOG_V(severity) << "Sending " << RedactedJsonText(message, text.size()) << " to "
                    << joined;
  }
  for (const std::string& name : names) {
    // Looked up each time: a failing send may end a connection.
    BrowserConnection* connection = FindConnection(name);
    if (!connection) {
      LOG(LS_ERROR) << "Trying to send message to unknown connection: "
                    << name;
      continue;
    }
    connection->socket()->Send(text);
  }
}

void BrowserListener::Broadcast(const Json::Value& message,
                                const std::string& excluded) {
  std::string text = vesk_base::JsonValueToString(message);
  LOG(LS_INFO) << "Broadcasting " << RedactedJsonText(message, text.size())
               << " on these connections:";
  // A copy: a failing send may end a connection while we walk.
  std::list<BrowserConnection*> targets = connections_;
  for (BrowserConnection* connection : targets) {
    if (!excluded.empty() && connection->name() == excluded) continue;
    // A peer that has not given the cookie hears nothing of the pages.
    if (!connection->socket()->authorized()) continue;
    LOG(LS_INFO) << "        " << connection->name();
    connection->socket()->Send(text);
  }
}

std::vector<std::string> BrowserListener::method_names() const {
  std::vector<std::string> names;
  names.reserve(methods_.size());
  for (const auto& entry : methods_) names.push_back(entry.first);
  return names;
}

BrowserConnection* BrowserListener::FindConnection(const std::string& name) {
  if (last_found_ && last_found_->name() == name) return last_found_;
  auto it = by_name_.find(std::string_view(name));
  if (it == by_name_.end()) return nullptr;
  last_found_ = it->second;
  return last_found_;
}

void BrowserListener::CloseConnection(const std::string& name) {
  bool was_authorized = false;
  auto found = by_name_.find(std::string_view(name));
  if (found != by_name_.end()) {
    BrowserConnection* connection = found->second;
    LOG(LS_INFO) << "Connection \"" << name << "\" closed";
    was_authorized = connection->socket()->authorized();
    SignalConnectionClosed(name);
    if (active_connection_ == connection) active_connection_ = nullptr;
    // A slot above may have stopped the listener, which released every
    // record already.
    found = by_name_.find(std::string_view(name));
    if (found != by_name_.end()) {
      // The socket may be the one reporting the close: delete it only after
      // the current event has returned.
      connections_.remove(found->second);
      if (last_found_ == found->second) last_found_ = nullptr;
      by_name_.erase(found);
      by_socket_.erase(connection->socket());
      if (thread_) {
        // Whatever the socket still reports is no longer ours to hear.
        DetachSocket(connection);
        thread_->Dispose(connection);
      } else {
        delete connection;
      }
    }
  }
  // Only authorised connections keep the helper: a socket that never
  // completed its handshake is not a page that is still there.
  // (The first one found settles it: pages closing together, each most
  // likely authorised, do not walk every connection left.)
  const bool authorised_left =
      std::any_of(connections_.begin(), connections_.end(),
                  [](const BrowserConnection* other) { return other->socket()->authorized(); });
  if (connections_.empty() || (was_authorized && !authorised_left)) {
    LOG(LS_INFO) << "Connection list is empty";
    SignalConnectionListEmpty();
  }
}

void BrowserListener::OnMessage(vesk_base::Message* msg) {
  if (msg->id != kAuthDeadlineId) return;
  const std::string name = static_cast<AuthDeadlineData*>(msg->data)->name;
  delete msg->data;
  msg->data = nullptr;
  BrowserConnection* connection = FindConnection(name);
  if (!connection || connection->socket()->authorized()) return;
  LOG(LS_WARNING) << "Connection \"" << name << "\" was not authorised within "
                  << auth_timeout_ms_ << " ms; closing it.";
  connection->socket()->Close();
  CloseConnection(name);
}

BrowserConnection* BrowserListener::ActiveConnection() {
  return active_connection_;
}

std::string BrowserListener::ActiveConnectionJid() {
  std::string jid;
  BrowserConnection* connection = ActiveConnection();
  if (connection &&
      !vesk_base::GetStringFromJsonObject(connection->vn_args, "jid", &jid)) {
    jid.clear();
  }
  return jid;
}

BrowserConnection* BrowserListener::AddConnection(MessageSocket* socket,
                                                  bool websocket) {
  std::string name = websocket ? kWebSocketConnectionPrefix
                               : kPluginConnectionPrefix;
  name += std::to_string(connection_counter.fetch_add(1));
  BrowserConnection* connection = new BrowserConnection(name, socket);
  connections_.push_back(connection);
  by_name_[std::string_view(connection->name())] = connection;
  by_socket_[socket] = connection;
  socket->set_connection(connection);
  // A message reads the record's name and socket first (its first line),
  // and copies the name.
  socket->AddReadinessHint(connection, 64);
  socket->AddReadinessHint(connection->name().data(), connection->name().size());
  socket->set_max_pending_output(max_pending_output_);
  // A connection that does not give the cookie within the deadline is
  // closed. Left open, as the plain handshake leaves it, any local process
  // could hold connections open without ever proving it may talk to us.
  if (thread_ && auth_timeout_ms_ > 0 && !socket->authorized()) {
    thread_->PostDelayed(auth_timeout_ms_, this, kAuthDeadlineId,
                         new AuthDeadlineData(name));
  }
  socket->SignalAuthorized.connect(this, &BrowserListener::OnAuthorized);
  socket->SignalMessage.connect(this, &BrowserListener::OnSocketMessage);
  socket->SignalClosed.connect(this, &BrowserListener::OnClosed);
  LOG(LS_INFO) << "Connection \"" << name << "\" received";
  return connection;
}

MessageSocket* BrowserListener::CreatePluginListener() {
  return new FramedMessageSocket();
}

MessageSocket* BrowserListener::CreateWebSocketListener() {
  return new WebSocketMessageSocket();
}

bool BrowserListener::GetPortFileFolder(std::string* folder) {
  vesk_base::Pathname path;
  if (!vesk_base::Filesystem::default_filesystem()->GetAppDataFolder(&path,
                                                                     true)) {
    return false;
  }
  *folder = path.pathname();
  return true;
}

void BrowserListener::OnAccept(MessageSocket* listener) {
  MessageSocket* socket = listener->Accept();
  if (!socket) {
    LOG(LS_ERROR) << "Failed to accept incoming connection.";
    return;
  }
  AddConnection(socket, listener == websocket_listener_.get());
}

void BrowserListener::OnAuthorized(MessageSocket* socket) {
  BrowserConnection* connection = FindConnectionBySocket(socket);
  if (!connection) {
    LOG(LS_ERROR) << "An unknown socket was authorized!";
    return;
  }
  SignalConnectionOpened(connection->name());
}

void BrowserListener::OnSocketMessage(MessageSocket* socket,
                                      const std::string& text) {
  // The record the socket carries: a message reaches it without a table
  // (the socket is heard only while its record is in the tables), and the
  // handlers, which look it up again by name, find it first.
  BrowserConnection* connection = socket->connection();
  if (!connection || connection->socket() != socket) {
    LOG(LS_ERROR) << "Message arrived on unknown socket!";
    return;
  }
  last_found_ = connection;
  const std::string name = connection->name();
  ++dispatch_depth_;
  // No page message may end the process: whatever a handler throws is
  // logged and the message dropped.
  try {
    // Parsed once: the log line (built only when it is logged) and the
    // dispatch both use the parsed value.
    Json::Value message;
    std::string errors;
    const bool parsed = ParseMessage(text, &message, &errors);
    LOG(LS_INFO) << "Recving "
                 << (parsed ? RedactedJsonText(message, text.size()) : RedactMessage(text))
                 << " from " << name;
    SignalMessageReceived(name);
    // A slot of the signal above may have closed the connection.
    connection = FindConnection(name);
    if (connection) {
      if (parsed) {
        DispatchMessage(connection, message);
      } else {
        LOG(LS_ERROR) << "BrowserListener::DispatchMessage couldn't "
                      << "parse JSON (" << RedactMessage(text)
                      << "), error is : " << errors;
      }
    }
  } catch (const std::exception& e) {
    LOG(LS_ERROR) << "BrowserListener::DispatchMessage failed on a message"
                  << " from " << name << ": " << e.what();
  }
  --dispatch_depth_;
}

void BrowserListener::DispatchMessage(BrowserConnection* connection,
                                      const Json::Value& message) {
  std::string method;
  if (!vesk_base::GetStringFromJsonArray(message, 0, &method)) {
    LOG(LS_ERROR) << "BrowserListener::DispatchMessage "
                  << "couldn't get method from params ("
                  << RedactedJsonText(message) << ")";
    return;
  }

  const std::string name = connection->name();
  auto it = methods_.find(method);
  if (it == methods_.end()) {
    LOG(LS_WARNING) << "Non-existent method " << method << " called - ignored";
  } else {
    (*it->second)(name, message);
    // A handler may have closed this connection; a closed record never
    // becomes the active one.
    connection = FindConnection(name);
    if (!connection) return;
  }

  if (connection != active_connection_) {
    active_connection_ = connection;
    SignalActiveConnectionChanged(connection);
  }
}

void BrowserListener::DetachSocket(BrowserConnection* connection) {
  MessageSocket* socket = connection->socket();
  socket->set_connection(nullptr);
  socket->SignalAuthorized.disconnect(this);
  socket->SignalMessage.disconnect(this);
  socket->SignalClosed.disconnect(this);
}

BrowserConnection* BrowserListener::FindConnectionBySocket(
    MessageSocket* socket) {
  auto it = by_socket_.find(socket);
  return it == by_socket_.end() ? nullptr : it->second;
}

void BrowserListener::OnClosed(MessageSocket* socket, int /*error*/) {
  BrowserConnection* connection = FindConnectionBySocket(socket);
  CloseConnection(connection ? connection->name() : std::string());
}

}  // namespace ostin
