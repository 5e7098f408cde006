// The helper's single entry point for pages.
//
// Listens on two loopback ports at once: the framed message socket for the
// plugins and the WebSocket message socket for pages that connect directly.
// Every accepted connection gets a BrowserConnection record under a unique
// name; every JSON message that arrives on an authorised connection is
// handed to the handlers registered for its method name (element 0 of the
// array), in registration order. Everything runs on the thread given at
// construction.

#ifndef VESK_VERNOSTIN_BROWSERLISTENER_H_
#define VESK_VERNOSTIN_BROWSERLISTENER_H_

#include <json/json.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"

namespace vesk_base {
class Thread;
}

namespace ostin {

class BrowserConnection;
class MessageSocket;

class BrowserListener : public sig::has_slots<>,
                        public vesk_base::MessageHandler {
 public:
  // Arguments of a handler: the connection name and the whole message array.
  typedef sig::signal2<const std::string&, const Json::Value&> MethodSignal;

  // Prefixes of the connection names.
  static const char kPluginConnectionPrefix[];
  static const char kWebSocketConnectionPrefix[];

  // Parses a message text as JSON without comments; false with the reader's
  // |errors| (may be null) on bad or too deeply nested text. Never throws.
  static bool ParseMessage(const std::string& text, Json::Value* value,
                           std::string* errors);

  // Defaults of the settings below.
  static constexpr size_t kDefaultMaxPendingOutput =
      32 * 1024 * 1024;                            // bytes per connection
  static constexpr int kDefaultAuthTimeoutMs = 10000;

  // |thread| (not owned) runs the listener and disposes of closed records.
  explicit BrowserListener(vesk_base::Thread* thread);
  ~BrowserListener() override;

  // Listens on both ports and writes both port files; false (nothing left
  // listening, no port file left) when either fails or when already started.
  bool Start();
  // Closes both ports (their port files are deleted) and deletes every
  // connection record. No signal is emitted.
  void Stop();

  // Settings for the connections accepted from now on. The unsent bytes a
  // connection may hold before it is closed (0: no limit), and the time a
  // connection has to complete its handshake and give its cookie before it
  // is closed (0: no limit; needs the listener's thread).
  size_t max_pending_output() const { return max_pending_output_; }
  void set_max_pending_output(size_t bytes) { max_pending_output_ = bytes; }
  int auth_timeout_ms() const { return auth_timeout_ms_; }
  void set_auth_timeout_ms(int ms) { auth_timeout_ms_ = ms; }

  // Binds |method| of |handler| to messages whose element 0 is |name|.
  // Several handlers may bind one name; they run in registration order.
  template <class T>
  void RegisterHandler(const std::string& name, T* handler,
                       void (T::*method)(const std::string&,
                                         const Json::Value&)) {
    std::unique_ptr<MethodSignal>& signal = methods_[name];
    if (!signal) signal = std::make_unique<MethodSignal>();
    signal->connect(handler, method);
  }
  // The method names that have handlers, in byte order.
  std::vector<std::string> method_names() const;

  // Sends |message| as compact JSON on the named connection, logging it at
  // |severity|; an unknown name is logged and the message dropped.
  virtual void SendToConnection(const std::string& name,
                                const Json::Value& message, int severity);
  // Sends |message| to each named connection, serialised and logged at
  // |severity| once for all of them; unknown names are logged and skipped.
  void SendToConnections(const std::vector<std::string>& names,
                         const Json::Value& message, int severity);
  // Sends |message| to every authorised connection in acceptance order
  // except the one named |excluded| (none when empty).
  virtual void Broadcast(const Json::Value& message,
                         const std::string& excluded = std::string());
  virtual BrowserConnection* FindConnection(const std::string& name);
  // Releases the named record (deleted after the current event) and reports
  // an empty list when none remains.
  virtual void CloseConnection(const std::string& name);
  // The record whose message was dispatched last, or null.
  virtual BrowserConnection* ActiveConnection();

  // The string "jid" of the active connection's vn_args, or empty.
  std::string ActiveConnectionJid();

  // The records in acceptance order.
  const std::list<BrowserConnection*>& connections() const {
    return connections_;
  }

  // A connection completed its cookie handshake.
  sig::signal1<const std::string&> SignalConnectionOpened;
  // A message arrived, before it is dispatched.
  sig::signal1<const std::string&> SignalMessageReceived;
  // A message is dispatched from a connection other than the active one.
  sig::signal1<BrowserConnection*> SignalActiveConnectionChanged;
  // A connection closed, before its record is released.
  sig::signal1<const std::string&> SignalConnectionClosed;
  // The last authorised connection was removed (connections still in their
  // handshake do not keep the helper running), or the last of all.
  sig::signal0<> SignalConnectionListEmpty;

  // The handshake deadline of a connection.
  void OnMessage(vesk_base::Message* msg) override;

 protected:
  // Appends a record for the accepted |socket| (owned from now on) under the
  // next name and follows its events; returns the record.
  BrowserConnection* AddConnection(MessageSocket* socket, bool websocket);

  // The two listening sockets Start uses; tests substitute their own.
  virtual MessageSocket* CreatePluginListener();
  virtual MessageSocket* CreateWebSocketListener();
  // Folder of the port files (with a trailing separator); false when the
  // product's application-data folder cannot be made.
  virtual bool GetPortFileFolder(std::string* folder);

 private:
  void OnAccept(MessageSocket* listener);
  void OnAuthorized(MessageSocket* socket);
  void OnSocketMessage(MessageSocket* socket, const std::string& text);
  void OnClosed(MessageSocket* socket, int error);
  void DispatchMessage(BrowserConnection* connection,
                       const Json::Value& message);
  BrowserConnection* FindConnectionBySocket(MessageSocket* socket);
  // Stops following the events of a record's socket.
  void DetachSocket(BrowserConnection* connection);
  void DeleteListeners();

  vesk_base::Thread* thread_;
  std::map<std::string, std::unique_ptr<MethodSignal>> methods_;
  std::unique_ptr<MessageSocket> plugin_listener_;
  std::unique_ptr<MessageSocket> websocket_listener_;
  std::list<BrowserConnection*> connections_;  // owned
  // The records of connections_ by name and by socket: a message finds its
  // connection in the same time however many there are. The records are
  // held straight, not through their place in the list: every handler looks
  // its connection up by name, and one link fewer is one cache miss fewer
  // per message once hundreds of pages are connected (a close, which is
  // rare, finds the place in the list by walking it). The names are views
  // of the records' own names, so that a look-up compares with the text the
  // message goes on to read rather than with a copy of its own.
  std::unordered_map<std::string_view, BrowserConnection*> by_name_;
  std::unordered_map<const MessageSocket*, BrowserConnection*> by_socket_;
  // The record FindConnection found last (null once it is released): the
  // handlers of one message look the same name up several times.
  BrowserConnection* last_found_ = nullptr;
  BrowserConnection* active_connection_ = nullptr;
  // Messages being delivered right now (handlers may nest sends).
  int dispatch_depth_ = 0;
  size_t max_pending_output_ = kDefaultMaxPendingOutput;
  int auth_timeout_ms_ = kDefaultAuthTimeoutMs;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_BROWSERLISTENER_H_
