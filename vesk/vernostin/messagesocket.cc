#include "vesk/vernostin/messagesocket.h"

#include <sys/socket.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "vesk/base/filesystem.h"
#include "vesk/base/ipaddress.h"
#include "vesk/base/logging.h"
#include "vesk/base/pathname.h"
#include "vesk/base/randomstring.h"
#include "vesk/base/socketaddress.h"
#include "vesk/base/socketserver.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/messageredaction.h"

namespace ostin {

using vesk_base::AsyncSocket;
using vesk_base::ByteBuffer;
using vesk_base::FileStream;
using vesk_base::Filesystem;
using vesk_base::Pathname;
using vesk_base::SocketAddress;

const char kPortFileName[] = "veskhost_port";
const char kWebSocketPortFileName[] = "veskhost_ws_port";

namespace {

const char kLoopback[] = "127.0.0.1";

void DropAll(ByteBuffer* buffer) { buffer->Shift(buffer->Length()); }

// The thread's buffers for bytes that pass through at once: a frame on its
// way to the socket, and a read whose messages are taken from it before any
// handler runs (a parser may send, so the two are apart). A connection's own
// buffers then hold only what must wait, and a message touches no memory of
// the connection's but the socket's.
ByteBuffer& OutgoingFrame() {
  thread_local ByteBuffer buffer;
  DropAll(&buffer);
  return buffer;
}

ByteBuffer& IncomingBytes() {
  thread_local ByteBuffer buffer;
  DropAll(&buffer);
  return buffer;
}

// Closes the sockets of connections ended after a last message (a close
// frame): their sending half is shut down at once, so the peer reads that
// message and the end of the stream, and they are closed kLingerMs later.
// Closed at once, with the rest of a refused message still unread, a socket
// would send a reset instead, and the peer could lose the message sent just
// before it. Nothing is read from a socket meanwhile.
class LingeringCloses : public vesk_base::MessageHandler {
 public:
  static constexpr int kLingerMs = 1000;

  static void Start(AsyncSocket* socket, vesk_base::Thread* thread) {
    // For the whole process: its sockets stay reachable until closed.
    static LingeringCloses* closes = new LingeringCloses;
    {
      std::lock_guard<std::mutex> lock(closes->mutex_);
      closes->sockets_.insert(socket);
    }
    thread->PostDelayed(kLingerMs, closes, 0, new Doomed(socket));
  }

  void OnMessage(vesk_base::Message* msg) override {
    std::unique_ptr<Doomed> doomed(static_cast<Doomed*>(msg->data));
    msg->data = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sockets_.erase(doomed->socket);
    }
    doomed->socket->Close();
    delete doomed->socket;
  }

 private:
  struct Doomed : public vesk_base::MessageData {
    explicit Doomed(AsyncSocket* s) : socket(s) {}
    AsyncSocket* socket;
  };
  std::mutex mutex_;
  std::set<AsyncSocket*> sockets_;
};

}  // namespace

MessageSocket::MessageSocket(int role) : role_(role) {}

MessageSocket::MessageSocket(AsyncSocket* accepted, const std::string& cookie)
    : state_(STATE_CONNECTED),
      role_(ROLE_CLIENT | ROLE_SERVER),
      cookie_(cookie) {
  Attach(accepted);
}

MessageSocket::~MessageSocket() {
  Close();
  port_file_stream_.reset();
}

AsyncSocket* MessageSocket::CreateTcpSocket() {
  vesk_base::Thread* thread = vesk_base::Thread::Current();
  if (!thread || !thread->socketserver())
    return nullptr;
  return thread->socketserver()->CreateAsyncSocket(AF_INET, SOCK_STREAM);
}

bool MessageSocket::Listen() {
  if (!(role_ & ROLE_SERVER)) {
    LOG(LS_ERROR) << "Requested Listen on non-server socket.";
    return false;
  }
  if (state_ != STATE_CLOSED || socket_)
    return false;

  AsyncSocket* socket = CreateTcpSocket();
  if (!socket) {
    LOG(LS_ERROR) << "Failed to create server socket";
    return false;
  }
  if (socket->Bind(SocketAddress(kLoopback, 0)) != 0) {
    LOG(LS_ERROR) << "Failed to bind server socket, err="
                  << socket->GetError();
    delete socket;
    return false;
  }
  if (socket->Listen(kListenBacklog) != 0) {
    LOG(LS_ERROR) << "Failed to listen on server socket, err="
                  << socket->GetError();
    delete socket;
    return false;
  }
  socket_ = socket;
  listening_ = true;
  socket_->SignalReadEvent.connect(this, &MessageSocket::OnListenReadEvent);

  // Without a full cookie any client could authorise itself with a short
  // or empty one, so a generator failure stops the listener.
  cookie_ = vesk_base::CreateRandomString(kCookieLength);
  if (cookie_.size() != kCookieLength) {
    LOG(LS_ERROR) << "Failed to create the cookie of the server socket.";
    Close();
    return false;
  }

  port_ = socket_->GetLocalAddress().port();
  LOG(LS_INFO) << "MessageSocket listening, port=" << port_;

  port_file_written_ = WritePortFile(port_, cookie_);
  if (!port_file_written_)
    Close();
  return port_file_written_;
}

MessageSocket* MessageSocket::Accept() {
  if (!socket_ || !listening_)
    return nullptr;
  SocketAddress address;
  AsyncSocket* accepted = socket_->Accept(&address);
  if (!accepted)
    return nullptr;
  SocketAddress remote = accepted->GetRemoteAddress();
  if (!vesk_base::IPIsLoopback(remote.ipaddr())) {
    LOG(LS_WARNING) << "Refused a connection from a non-loopback address: "
                    << remote.ToString();
    accepted->Close();
    delete accepted;
    return nullptr;
  }
  return CreateSocket(accepted, cookie_);
}

bool MessageSocket::ConnectClient(int* error) {
  if (error)
    *error = 0;
  if (!(role_ & ROLE_CLIENT)) {
    LOG(LS_ERROR) << "Requested Connect on non-client socket.";
    return false;
  }
  if (state_ != STATE_CLOSED || socket_)
    return false;

  AsyncSocket* socket = CreateTcpSocket();
  if (!socket) {
    LOG(LS_ERROR) << "Failed to create client socket";
    return false;
  }
  int port = 0;
  std::string cookie;
  int read_error = 0;
  if (!ReadPortFile(&port, &cookie, &read_error)) {
    port_ = 0;
    cookie_.clear();
    delete socket;
    return false;
  }
  port_ = port;
  cookie_ = cookie;

  if (socket->Connect(SocketAddress(kLoopback, port_)) != 0 &&
      !vesk_base::IsBlockingError(socket->GetError())) {
    LOG(LS_ERROR) << "Failed to initiate connect from client socket, err="
                  << socket->GetError();
    if (error)
      *error = socket->GetError();
    delete socket;
    return false;
  }
  authorized_ = false;
  state_ = STATE_CONNECTING;
  Attach(socket);
  // A connect that completed at once gets no connect event (loopback
  // connects report "in progress" here, so this is the rare path): the
  // queued cookie must still go out.
  if (socket->GetState() == vesk_base::Socket::CS_CONNECTED)
    state_ = STATE_CONNECTED;
  return SendMessage(MT_COOKIE, cookie_);
}

bool MessageSocket::SendMessage(uint16_t type, const std::string& text) {
  ByteBuffer& frame = OutgoingFrame();
  if (!FrameMessage(type, text, &frame)) {
    LOG(LS_ERROR) << "Framing message failed. Message: "
                  << RedactMessage(text);
    return false;
  }
  SendRaw(frame);
  return true;
}

bool MessageSocket::Send(const std::string& text) {
  if (state_ == STATE_CLOSED || !socket_)
    return false;
  return SendMessage(MT_DATA, text);
}

void MessageSocket::Close() {
  if (port_file_written_) {
    DeletePortFile();
    port_file_written_ = false;
  }
  DropAll(&send_buffer_);
  DropAll(&recv_buffer_);
  OnClose();
  if (socket_) {
    AsyncSocket* socket = socket_;
    socket_ = nullptr;
    socket->SignalReadEvent.disconnect(this);
    socket->SignalWriteEvent.disconnect(this);
    socket->SignalConnectEvent.disconnect(this);
    socket->SignalCloseEvent.disconnect(this);
    vesk_base::Thread* thread = vesk_base::Thread::Current();
    if (linger_ && thread && socket->ShutdownSend() == 0) {
      LingeringCloses::Start(socket, thread);
    } else {
      socket->Close();
      // Close may run inside one of the socket's own events.
      if (thread)
        thread->Dispose(socket);
      else
        delete socket;
    }
  }
  linger_ = false;
  listening_ = false;
  close_pending_ = false;
  close_error_ = 0;
  cookie_.clear();
  authorized_ = false;
  state_ = STATE_CLOSED;
}

SocketAddress MessageSocket::GetRemoteAddress() const {
  return socket_ ? socket_->GetRemoteAddress() : SocketAddress();
}

bool MessageSocket::ReadPortFile(const std::string& path, int* port,
                                 std::string* cookie, int* error) {
  FileStream stream;
  if (!stream.Open(path, "rb", error))
    return false;
  unsigned char port_bytes[4] = {0, 0, 0, 0};
  char cookie_bytes[kCookieLength];
  size_t read_port = 0, read_cookie = 0;
  bool ok = stream.ReadAll(port_bytes, sizeof(port_bytes), &read_port,
                           error) == vesk_base::SR_SUCCESS;
  if (ok) {
    ok = stream.ReadAll(cookie_bytes, sizeof(cookie_bytes), &read_cookie,
                        error) == vesk_base::SR_SUCCESS;
  }
  if (!ok) {
    LOG(LS_ERROR) << "FileStream::Read() failed, read="
                  << (read_port + read_cookie)
                  << " err=" << (error ? *error : 0);
    return false;
  }
  // Written in the machine's order, which is little-endian on every
  // machine the helper runs on; read explicitly so it stays so.
  uint32_t value = static_cast<uint32_t>(port_bytes[0]) |
                   (static_cast<uint32_t>(port_bytes[1]) << 8) |
                   (static_cast<uint32_t>(port_bytes[2]) << 16) |
                   (static_cast<uint32_t>(port_bytes[3]) << 24);
  if (value == 0 || value > 65535) {
    LOG(LS_ERROR) << "Port file holds no valid port: " << value;
    if (error)
      *error = EINVAL;
    return false;
  }
  if (port)
    *port = static_cast<int>(value);
  if (cookie)
    cookie->assign(cookie_bytes, kCookieLength);
  LOG(LS_INFO) << "Read port file, port=" << value;
  return true;
}

bool MessageSocket::ReadPortFile(int* port, std::string* cookie, int* error) {
  int read_error = 0;
  bool ok = ReadPortFile(port_file_path_, port, cookie, &read_error);
  if (error)
    *error = read_error;
  SignalPortFileRead(this, ok ? 0 : read_error);
  return ok;
}

bool MessageSocket::WritePortFile(int port, const std::string& cookie) {
  if (port_file_path_.empty()) {
    LOG(LS_ERROR) << "No port file path set.";
    return false;
  }
  Filesystem* filesystem = Filesystem::default_filesystem();
  Pathname path(port_file_path_);
  Pathname folder;
  folder.SetFolder(path.folder());
  if (!filesystem->CreateFolder(folder)) {
    LOG_ERRNO(LS_ERROR) << "Filesystem::CreateFolder() failed.";
    return false;
  }
  if (!DeletePortFile())
    return false;
  if (!filesystem->CreatePrivateFile(path))
    return false;

  // Held open while listening; the deny-write share keeps other writers off.
  std::unique_ptr<FileStream> stream(new FileStream());
  int error = 0;
  if (!stream->OpenShare(port_file_path_, "wb", kShareDenyWrite, &error)) {
    LOG_ERRNO(LS_ERROR) << "FileStream::OpenShare() failed, err=" << error;
    return false;
  }
  const uint32_t value = static_cast<uint32_t>(port);
  const unsigned char port_bytes[4] = {
      static_cast<unsigned char>(value & 0xFF),
      static_cast<unsigned char>((value >> 8) & 0xFF),
      static_cast<unsigned char>((value >> 16) & 0xFF),
      static_cast<unsigned char>((value >> 24) & 0xFF)};
  if (stream->WriteAll(port_bytes, sizeof(port_bytes), nullptr, &error) !=
          vesk_base::SR_SUCCESS ||
      stream->WriteAll(cookie.data(), cookie.size(), nullptr, &error) !=
          vesk_base::SR_SUCCESS) {
    LOG(LS_ERROR) << "FileStream::Write() failed, err=" << error;
    return false;
  }
  if (!stream->Flush()) {
    LOG(LS_ERROR) << "Unable to flush port file to disk.";
    return false;
  }
  LOG(LS_INFO) << "Wrote port file, port=" << port;
  // Held open (and locked) while the server listens.
  port_file_stream_ = std::move(stream);
  return true;
}

bool MessageSocket::DeletePortFile() {
  port_file_stream_.reset();
  if (port_file_path_.empty())
    return true;
  Filesystem* filesystem = Filesystem::default_filesystem();
  Pathname path(port_file_path_);
  if (filesystem->IsFile(path) && !filesystem->DeleteFile(path)) {
    LOG_ERRNO(LS_ERROR) << "Failed to delete port file";
    return false;
  }
  return true;
}

void MessageSocket::SendRaw(const ByteBuffer& data) {
  if (max_pending_output_ != 0 && socket_ && state_ == STATE_CONNECTED &&
      send_buffer_.Length() + data.Length() > max_pending_output_) {
    // First let the kernel take what it will; a peer that reads keeps up.
    Flush();
    if (send_buffer_.Length() + data.Length() > max_pending_output_) {
      LOG(LS_ERROR) << "The peer does not read: "
                    << send_buffer_.Length() + data.Length()
                    << " bytes would wait to be sent, more than the limit of "
                    << max_pending_output_ << "; closing the connection.";
      DropAll(&send_buffer_);
      state_ = STATE_CLOSED;
      SignalClosed(this, WSAENOBUFS);
      Close();
      return;
    }
  }
  if (send_buffer_.Length() == 0 && socket_ && state_ == STATE_CONNECTED) {
    // Nothing waits: the frame goes out from where it is, and only what the
    // kernel leaves is kept.
    size_t done = 0;
    if (!SendDirect(data.Data(), data.Length(), &done))
      return;
    send_buffer_.WriteBytes(data.Data() + done, data.Length() - done);
    return;
  }
  send_buffer_.WriteBytes(data.Data(), data.Length());
  Flush();
}

bool MessageSocket::SendDirect(const char* data, size_t length, size_t* done) {
  while (*done < length) {
    int sent = socket_->Send(data + *done, length - *done);
    if (sent < 0) {
      int error = socket_->GetError();
      if (!vesk_base::IsBlockingError(error)) {
        LOG(LS_ERROR) << "Failed to send, err=" << error;
        // Nothing more will go out; a pending close need not wait.
        if (close_pending_)
          return false;
      }
      break;
    }
    if (sent == 0)
      break;
    *done += static_cast<size_t>(sent);
  }
  return true;
}

void MessageSocket::OnClose() {}

void MessageSocket::CloseAfterSending(int error) {
  if (close_pending_)
    return;
  close_pending_ = true;
  close_error_ = error;
}

void MessageSocket::Flush() {
  if (state_ != STATE_CONNECTED || !socket_)
    return;
  size_t done = 0;
  const bool keep = SendDirect(send_buffer_.Data(), send_buffer_.Length(), &done);
  send_buffer_.Consume(keep ? done : send_buffer_.Length());
  if (send_buffer_.Length() == 0)
    send_buffer_.Shift(0);
}

void MessageSocket::MaybeFinishClose() {
  if (!close_pending_)
    return;
  if (socket_ && state_ == STATE_CONNECTED && send_buffer_.Length() > 0)
    return;  // the write event comes back here
  int error = close_error_;
  close_pending_ = false;
  state_ = STATE_CLOSED;
  linger_ = true;
  SignalClosed(this, error);
  Close();
}

void MessageSocket::Attach(AsyncSocket* socket) {
  socket_ = socket;
  socket_->SignalReadEvent.connect(this, &MessageSocket::OnReadEvent);
  socket_->SignalWriteEvent.connect(this, &MessageSocket::OnWriteEvent);
  socket_->SignalConnectEvent.connect(this, &MessageSocket::OnConnectEvent);
  socket_->SignalCloseEvent.connect(this, &MessageSocket::OnCloseEvent);
  // What a message reads of this socket: its state, and the signal that
  // delivers it.
  AddReadinessHint(&state_, reinterpret_cast<const char*>(&send_buffer_ + 1) -
                                reinterpret_cast<const char*>(&state_));
  AddReadinessHint(&SignalMessage, sizeof(SignalMessage));
}

void MessageSocket::AddReadinessHint(const void* address, size_t size) {
  if (socket_) socket_->AddReadinessHint(address, size);
}

void MessageSocket::OnListenReadEvent(AsyncSocket* /*socket*/) {
  SignalReadyToAccept(this);
}

void MessageSocket::OnReadEvent(AsyncSocket* socket) {
  // A connection on its way out reads nothing more: the rest of a refused
  // message would only be read to be dropped, a chunk per event on this
  // thread, for as long as the peer sends it. Unread, it holds the peer
  // back instead.
  if (close_pending_) return;
  char chunk[kReadChunk];
  int received = socket->Recv(chunk, sizeof(chunk));
  // With nothing left over from before, the messages are parsed from the
  // thread's buffer; only a part message is kept in the connection's.
  const bool passing = received > 0 && recv_buffer_.Length() == 0 &&
                       !close_pending_ && !in_dispatch_;
  if (received > 0 && !passing) {
    recv_buffer_.WriteBytes(chunk, static_cast<size_t>(received));
  } else if (received < 0 &&
             !vesk_base::IsBlockingError(socket->GetError())) {
    LOG(LS_ERROR) << "Failed to recv, err=" << socket->GetError();
    return;
  }
  if (in_dispatch_) {
    // A handler is running the message loop; the outer delivery picks
    // these bytes up when it returns.
    data_waiting_ = true;
    return;
  }

  in_dispatch_ = true;
  bool first = true;
  do {
    data_waiting_ = false;
    MessageList messages;
    if (first && passing) {
      ByteBuffer& in = IncomingBytes();
      in.WriteBytes(chunk, static_cast<size_t>(received));
      ParseMessages(&in, &messages);
      if (state_ != STATE_CLOSED)
        recv_buffer_.WriteBytes(in.Data(), in.Length());
      DropAll(&in);
    } else {
      ParseMessages(&recv_buffer_, &messages);
    }
    first = false;
    // Messages that arrived before a violation the parser found are still
    // delivered; a handler that closes the socket or gives the connection
    // up ends the delivery.
    const bool closing_after_parse = close_pending_;
    for (const Message& message : messages) {
      if (state_ == STATE_CLOSED || (close_pending_ && !closing_after_parse))
        break;
      HandleMessage(message.first, message.second);
    }
  } while (data_waiting_ && state_ != STATE_CLOSED && !close_pending_);
  in_dispatch_ = false;
  if (close_pending_) {
    Flush();
    MaybeFinishClose();
  }
}

void MessageSocket::OnWriteEvent(AsyncSocket* /*socket*/) {
  Flush();
  if (close_pending_)
    MaybeFinishClose();
}

void MessageSocket::OnConnectEvent(AsyncSocket* /*socket*/) {
  state_ = STATE_CONNECTED;
  SignalConnected(this);
  // The cookie (and anything sent while connecting) waits for this.
  Flush();
}

void MessageSocket::OnCloseEvent(AsyncSocket* /*socket*/, int error) {
  state_ = STATE_CLOSED;
  SignalClosed(this, error);
  Close();
}

std::string MessageSocket::DescribeUnreadText(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  const char* kind = "text";
  if (first == std::string::npos)
    kind = "blank";
  else if (text[first] == '[')
    kind = "JSON array";
  else if (text[first] == '{')
    kind = "JSON object";
  return "(withheld: " + std::to_string(text.size()) + " bytes, " + kind + ")";
}

void MessageSocket::HandleMessage(uint16_t type, const std::string& text) {
  switch (type) {
    case MT_COOKIE: {
      // An empty or short cookie (a socket that lost it) never matches.
      if (cookie_.size() != kCookieLength || text != cookie_) {
        LOG(LS_WARNING) << "Wrong cookie received (length " << text.size()
                        << "); the connection stays unauthorized.";
        SendMessage(MT_COOKIE_RESPONSE, std::string());
        return;
      }
      SendMessage(MT_COOKIE_RESPONSE, cookie_);
      if (!authorized_) {
        authorized_ = true;
        SignalAuthorized(this);
      }
      return;
    }
    case MT_DATA:
      if (authorized_) {
        SignalMessage(this, text);
      } else {
        // Before the handshake a page's bytes may be a garbled cookie: the
        // log gets their length and kind only.
        LOG(LS_ERROR) << "Unauthorized message received, data="
                      << DescribeUnreadText(text);
      }
      return;
    case MT_COOKIE_RESPONSE:
      if (authorized_)
        return;
      if (cookie_.size() == kCookieLength && text == cookie_) {
        LOG(LS_INFO) << "Got cookie response, socket is authorized";
        authorized_ = true;
        SendMessage(MT_HOST_DESCRIPTION, host_description_);
        SignalAuthorized(this);
      } else {
        // Lengths only: the cookie is a secret and stays out of the log.
        LOG(LS_ERROR) << "Bad cookie response received; ignored! authorized="
                      << authorized_ << " | received length=" << text.size()
                      << " | expected length=" << cookie_.size();
      }
      return;
    case MT_HOST_DESCRIPTION:
      if (authorized_) {
        host_description_ = text;
      } else {
        LOG(LS_ERROR) << "Unauthorized host_description message received, "
                         "data="
                      << DescribeUnreadText(text);
      }
      return;
    default:
      LOG(LS_ERROR) << "Unknown message received, type=" << type;
      return;
  }
}

}  // namespace ostin
