// One end of a local message link between the helper and a browser plugin or
// page: TCP on the loopback interface, a port file that tells clients where
// the server listens, and a cookie handshake that proves the peer may
// exchange messages. Subclasses choose the framing.
#ifndef VESK_VERNOSTIN_MESSAGESOCKET_H_
#define VESK_VERNOSTIN_MESSAGESOCKET_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "platform/sockets.h"
#include "vesk/base/asyncsocket.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/filestream.h"
#include "vesk/base/signals.h"

namespace ostin {

class BrowserConnection;

// Message types on the wire (16 bits).
enum MessageType : uint16_t {
  MT_COOKIE = 1,               // client -> server: the cookie of the port file
  MT_DATA = 2,                 // both ways: one JSON message text
  MT_COOKIE_RESPONSE = 3,      // server -> client: its cookie, or empty
  MT_HOST_DESCRIPTION = 4,     // client -> server: what page is on the line
};

// Port-file names in the per-user application-data folder of the product.
extern const char kPortFileName[];           // "veskhost_port" (plugins)
extern const char kWebSocketPortFileName[];  // "veskhost_ws_port" (pages)

class MessageSocket : public sig::has_slots<> {
 public:
  // Capability bits of role().
  enum Role {
    ROLE_CLIENT = 1,  // may connect
    ROLE_SERVER = 2,  // may listen
  };
  // Values of state().
  enum State {
    STATE_CLOSED = 0,      // idle or closed
    STATE_CONNECTING = 1,  // client connect in progress
    STATE_CONNECTED = 2,
  };

  // One received message: type and payload text.
  typedef std::pair<uint16_t, std::string> Message;
  typedef std::list<Message> MessageList;

  static constexpr size_t kCookieLength = 16;
  // The port file: 4 port bytes (little-endian) and the cookie.
  static constexpr size_t kPortFileLength = 4 + kCookieLength;
  // Upper bounds of one received message: data may be large, the handshake
  // messages are short. A peer that announces more is disconnected.
  static constexpr size_t kMaxDataLength = 16 * 1024 * 1024;
  static constexpr size_t kMaxControlLength = 1024;
  // Bytes a connection may hold unsent by default (a peer that never reads
  // would otherwise make us hold all we send it).
  static constexpr size_t kDefaultMaxPendingOutput = 32 * 1024 * 1024;
  // Bytes taken from the socket per read event.
  static constexpr size_t kReadChunk = 4096;
  // Pages open many connections at once: a short queue would make the
  // kernel drop their handshakes and retry them a second later.
  static constexpr int kListenBacklog = platform::kMaxListenBacklog;
  // The share flag of the port-file stream: others may not write it.
  static constexpr int kShareDenyWrite = vesk_base::FileStream::kShareDenyWrite;

  ~MessageSocket() override;

  MessageSocket(const MessageSocket&) = delete;
  MessageSocket& operator=(const MessageSocket&) = delete;

  // Server: listens on 127.0.0.1 at a free port, makes a new cookie and
  // writes the port file (port_file_path() must be set). False, and
  // nothing left listening, on any failure.
  bool Listen();
  // Server: takes the waiting connection. A new socket (owned by the
  // caller) when it comes from a loopback address, else null (the
  // connection is closed).
  MessageSocket* Accept();
  // Client: reads the port file, connects to 127.0.0.1 at its port and
  // queues the cookie message. |error| (may be null) gets the socket error
  // of a failed connect.
  bool ConnectClient(int* error);

  // Frames |text| as |type| and queues it for sending.
  bool SendMessage(uint16_t type, const std::string& text);
  // A data message; false when no connection is attached. While connecting
  // the message waits in the send buffer.
  bool Send(const std::string& text);
  // Deletes a written port file, drops buffered bytes and the connection,
  // clears the cookie and the authorisation. Emits nothing.
  void Close();

  // What the log may say of a text received before authorisation (it may be
  // a garbled cookie): its length and kind, never its bytes.
  static std::string DescribeUnreadText(const std::string& text);

  // Reads a port file: the port and the 16 cookie characters. |error| (may
  // be null) gets the stream's error when the file cannot be read.
  static bool ReadPortFile(const std::string& path, int* port,
                           std::string* cookie, int* error);

  int role() const { return role_; }
  int state() const { return state_; }
  bool authorized() const { return authorized_; }
  int port() const { return port_; }
  const std::string& cookie() const { return cookie_; }
  bool port_file_written() const { return port_file_written_; }

  // Past this many unsent bytes the connection is closed with a log line
  // and SignalClosed; 0 means no limit.
  size_t max_pending_output() const { return max_pending_output_; }
  void set_max_pending_output(size_t bytes) { max_pending_output_ = bytes; }
  size_t pending_output() const { return send_buffer_.Length(); }

  const std::string& port_file_path() const { return port_file_path_; }
  void set_port_file_path(const std::string& path) { port_file_path_ = path; }
  // Client: what it sends after the handshake. Server: what the client sent
  // (the WebSocket server stores the page's Origin here).
  const std::string& host_description() const { return host_description_; }
  void set_host_description(const std::string& text) {
    host_description_ = text;
  }
  // The browser listener's record of this connection (null until it is
  // given one, and again once the listener lets the record go): a message
  // reaches its record through it, without a table.
  BrowserConnection* connection() const { return connection_; }
  void set_connection(BrowserConnection* connection) { connection_ = connection; }
  // Memory a message goes on to read (its owners' state), fetched ahead of
  // it by sockets that can.
  void AddReadinessHint(const void* address, size_t size);
  // The peer's address; nil when no connection is attached.
  vesk_base::SocketAddress GetRemoteAddress() const;

  // Client only: after every port-file read (error 0 on success).
  sig::signal2<MessageSocket*, int> SignalPortFileRead;
  // The connection opened; state() is STATE_CONNECTED.
  sig::signal1<MessageSocket*> SignalConnected;
  // The cookie handshake completed (once per connection).
  sig::signal1<MessageSocket*> SignalAuthorized;
  // A data message arrived on an authorised connection.
  sig::signal2<MessageSocket*, const std::string&> SignalMessage;
  // The connection ended: closed by the peer or on an error, or dropped by
  // this socket after a protocol violation. Never emitted by Close().
  sig::signal2<MessageSocket*, int> SignalClosed;
  // A listening socket has a connection to Accept().
  sig::signal1<MessageSocket*> SignalReadyToAccept;

  // Reads port_file_path(), emits SignalPortFileRead and returns the result.
  virtual bool ReadPortFile(int* port, std::string* cookie, int* error);
  // The cookie handshake and the delivery of data messages.
  virtual void HandleMessage(uint16_t type, const std::string& text);
  virtual bool WritePortFile(int port, const std::string& cookie);
  virtual bool DeletePortFile();
  // Appends the bytes to the send buffer and flushes.
  virtual void SendRaw(const vesk_base::ByteBuffer& data);
  // Called by Close() before the connection is dropped.
  virtual void OnClose();
  // Appends the frame of one message to |out|; false when the type cannot
  // be sent.
  virtual bool FrameMessage(uint16_t type, const std::string& text,
                            vesk_base::ByteBuffer* out) = 0;
  // Takes every complete message from |in| (the receive buffer) into |out|;
  // incomplete data stays in |in|.
  virtual void ParseMessages(vesk_base::ByteBuffer* in, MessageList* out) = 0;
  // A socket of the same class for an accepted connection.
  virtual MessageSocket* CreateSocket(vesk_base::AsyncSocket* accepted,
                                      const std::string& cookie) = 0;

 protected:
  // A socket with the capability bits |role|, idle.
  explicit MessageSocket(int role);
  // A socket for an accepted connection: both roles, connected, not
  // authorised, holding the listener's cookie; takes |accepted|.
  MessageSocket(vesk_base::AsyncSocket* accepted, const std::string& cookie);

  // Makes the TCP socket of Listen() and ConnectClient() on the current
  // thread's socket server (a seam for tests).
  virtual vesk_base::AsyncSocket* CreateTcpSocket();

  // For parsers: ends the connection once the messages of the current read
  // have been delivered and the send buffer has drained (whatever the
  // kernel took). SignalClosed(this, error) is emitted then.
  void CloseAfterSending(int error);
  bool close_pending() const { return close_pending_; }

  // Sends buffered bytes while the socket takes them (connected only).
  void Flush();
  // Sends |data| while the socket takes it, counting the bytes gone in
  // |*done|; false after a failure that leaves nothing worth keeping (the
  // connection is closing).
  bool SendDirect(const char* data, size_t length, size_t* done);

  // For sockets whose handshake is carried out elsewhere (test doubles).
  void set_authorized(bool authorized) { authorized_ = authorized; }

 private:
  void Attach(vesk_base::AsyncSocket* socket);
  void OnReadEvent(vesk_base::AsyncSocket* socket);
  void OnWriteEvent(vesk_base::AsyncSocket* socket);
  void OnConnectEvent(vesk_base::AsyncSocket* socket);
  void OnCloseEvent(vesk_base::AsyncSocket* socket, int error);
  void OnListenReadEvent(vesk_base::AsyncSocket* socket);
  // Carries out a pending CloseAfterSending once nothing is left to send.
  void MaybeFinishClose();

  // What every message reads, together, so that with hundreds of
  // connections a message finds a connection's state in few cache lines.
  int state_ = STATE_CLOSED;
  bool authorized_ = false;
  bool in_dispatch_ = false;
  bool data_waiting_ = false;  // bytes arrived during a delivery
  bool close_pending_ = false;
  vesk_base::AsyncSocket* socket_ = nullptr;  // owned
  BrowserConnection* connection_ = nullptr;
  size_t max_pending_output_ = kDefaultMaxPendingOutput;
  // Only what must wait (a part message, what the kernel did not take)
  // lands here, so both start without a block: a connection's records then
  // lie close together, and with hundreds of connections a message finds
  // them in fewer cache lines and pages.
  vesk_base::ByteBuffer recv_buffer_{nullptr, 0};
  vesk_base::ByteBuffer send_buffer_{nullptr, 0};
  // The rest: listening, the handshake and the close.
  int role_;
  int port_ = 0;
  bool listening_ = false;
  bool port_file_written_ = false;
  int close_error_ = 0;
  // The next Close ends a connection after its last message: the socket's
  // sending half is shut down and it is closed a little later.
  bool linger_ = false;
  std::string cookie_;
  std::string port_file_path_;
  std::string host_description_;
  std::unique_ptr<vesk_base::FileStream> port_file_stream_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_MESSAGESOCKET_H_
