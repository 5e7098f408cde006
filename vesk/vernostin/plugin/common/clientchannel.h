// The plugin's end of the link between a page and the helper process.
//
// One ClientChannel exists per plugin instance. It lives on the browser
// thread that runs the page's script: it starts the helper when none answers,
// connects to it through a client-role FramedMessageSocket, performs the
// cookie handshake, relays page messages to the helper and helper messages to
// the page, answers a page "kill" request itself, relays HTTP requests that
// the helper asks the browser to make, and tells the page about its progress
// and the helper's life with small JSON arrays ("o-ready", "o-dead",
// "o-killed", "o-connect").

#ifndef VESK_VERNOSTIN_PLUGIN_COMMON_CLIENTCHANNEL_H_
#define VESK_VERNOSTIN_PLUGIN_COMMON_CLIENTCHANNEL_H_

#include <cstdint>
#include <list>
#include <set>
#include <string>

#include "vesk/base/bytebuffer.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"

namespace Json {
class Value;
}

namespace vesk_base {
class Thread;
}

namespace ostin {

class FramedMessageSocket;
class MessageSocket;

// What the helper asks the browser to fetch (its "httprequest" message).
struct HttpRequestInfo {
  std::string verb;
  std::string proto;
  std::string host;
  int port = 0;
  std::string path;
  std::string headers;
  std::string body;
};

// The answer being collected for one relayed request. Made by the channel,
// filled by the front end, and handed back with
// ClientChannel::SendHttpResponse, which sends and deletes it.
struct HttpResponseInfo {
  enum Error {
    kOk = 0,
    kStreamFailed = 2,  // the browser ended the stream other than done
    kCannotRequest = 3, // the request could not be made at all
  };

  int error = kOk;
  uint32_t lastmodified = 0;
  const char* url = nullptr;      // browser-owned, or null
  const char* headers = nullptr;  // browser-owned, or null when not given
  vesk_base::ByteBuffer body;     // body bytes, appended as they arrive
  int id = 0;                     // the id the helper chose
};

// Implemented by each front end.
class ClientChannelDelegate {
 public:
  virtual ~ClientChannelDelegate() = default;
  // Delivers one message to the page's script.
  virtual void OnMessage(const std::string& message) = 0;
  // Starts a browser request that will later complete |response| (through
  // ClientChannel::SendHttpResponse). False when the front end cannot make
  // it; the channel then answers the helper with error 3 at once.
  virtual bool HandleHttpRequest(const HttpRequestInfo& request,
                                 HttpResponseInfo* response) = 0;
};

class ClientChannel : public sig::has_slots<>,
                      public vesk_base::MessageHandler {
 public:
  enum State {
    kNotConnected = 0,
    kConnected = 1,
    kAuthorized = 2,
    kRunning = 3,
  };

  enum MessageId : uint32_t {
    MSG_CONNECT = 0,
    MSG_RESTART = 1,
    MSG_ONLINE_CHECK = 2,
  };

  // Kinds of port file (GetPortFilePath).
  static constexpr int kWebSocketPortFile = 0;
  static constexpr int kMessagePortFile = 1;

  // Delays of the connection machinery.
  static constexpr int kConnectRetryMs = 1000;
  static constexpr int kRestartDelayMs = 1000;
  static constexpr int kOnlineCheckMs = 5000;
  // A page handler slower than these is reported (log; log and helper).
  static constexpr int kSlowHandlerWarnMs = 1000;
  static constexpr int kSlowHandlerCommentMs = 2000;

  // Null (with an error line) when |url| is not an allowed page.
  static ClientChannel* Create(ClientChannelDelegate* delegate,
                               const std::string& url);

  ~ClientChannel() override;

  ClientChannel(const ClientChannel&) = delete;
  ClientChannel& operator=(const ClientChannel&) = delete;

  // Starts with a new client-role socket. The front ends call this one.
  bool Start();
  // Takes ownership of |socket| in every case.
  bool Start(FramedMessageSocket* socket);
  void Stop();

  // The plugin version text ("3.3.3.8675").
  static void GetVersion(std::string* out);
  // The per-user data folder of the plugin followed by "veskhost_port" for
  // kind 1, else "veskhost_ws_port".
  static std::string GetPortFilePath(int kind);
  static bool ReadPortFileOfKind(int kind, int* port, std::string* cookie);

  // Sends a finished relayed response to the helper and deletes it. A record
  // this channel did not hand out is refused (logged, not touched).
  void SendHttpResponse(HttpResponseInfo* response);

  // Seams (virtual so that tests can stand in for the socket and the clock).
  virtual bool IsRunning();
  // Page to helper.
  virtual bool Send(const std::string& message);
  virtual bool ConnectClientSocket(int* error);
  virtual void CloseSocket();
  virtual void PostDelayed(int delay_ms, uint32_t id);
  virtual bool StartOstin();
  virtual void OnSocketClosed(MessageSocket* socket, int reason);

  // vesk_base::MessageHandler
  void OnMessage(vesk_base::Message* msg) override;

  int state() const { return state_; }
  int pending_checks() const { return pending_checks_; }
  bool restart_tried() const { return restart_tried_; }
  size_t pending_count() const { return pending_.size(); }
  const std::string& url() const { return url_; }

 protected:
  ClientChannel(ClientChannelDelegate* delegate, const std::string& url);

  // Socket events (slots).
  void OnPortFileRead(MessageSocket* socket, int error);
  void OnSocketConnected(MessageSocket* socket);
  void OnSocketAuthorized(MessageSocket* socket);
  void OnSocketMessage(MessageSocket* socket, const std::string& text);

  // Hands |message| to the socket as a data message.
  virtual bool SendData(const std::string& message);
  // Ends the user's helper processes for a page's kill request; the number
  // ended.
  virtual int KillOstinProcesses(bool force);

  FramedMessageSocket* socket() const { return socket_; }

 private:
  bool InitiateConnection();
  void ScheduleOnlineCheck();
  void HandleOnlineCheck();
  void Restart(const std::string& reason);
  // ["o-connect", {"error": error (when non-zero), "step": "<step>"}].
  void SendProgress(int step, int error);
  void Deliver(const std::string& message);
  // True when |message| was a well-formed kill request (handled here).
  bool HandleKillRequest(const std::string& message);
  void HandleHttpRequestMessage(const Json::Value& value);
  bool IsOurSocket(MessageSocket* socket) const;

  ClientChannelDelegate* delegate_;
  std::string url_;
  vesk_base::Thread* browser_thread_ = nullptr;
  FramedMessageSocket* socket_ = nullptr;
  std::list<std::string> pending_;
  int state_ = kNotConnected;
  int pending_checks_ = 0;
  bool restart_tried_ = false;
  // Response records handed to the front end and not yet sent.
  std::set<HttpResponseInfo*> outstanding_responses_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PLUGIN_COMMON_CLIENTCHANNEL_H_
