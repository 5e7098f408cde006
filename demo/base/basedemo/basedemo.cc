// basedemo: runs the base library end to end and reports whether it held.
//
//  1. Two worker threads and the main thread post, delay-post and
//     synchronously send to each other; the two workers send to each other
//     at the same moment, and both sends complete.
//  2. Worker "echo" runs a TCP echo server on 127.0.0.1 (port chosen by the
//     system) on its physical socket server; worker "client" connects to it
//     by the name "localhost" (so the connect goes through the resolver),
//     pushes 1 MiB, reads the echo back and checks every byte.
//  3. Every step is logged with time stamps and thread ids to stderr and to
//     a log file (first argument, default basedemo.log in the temp folder).
//
// Exit status 0 when everything checked out, 1 otherwise.

#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/asyncsocket.h"
#include "vesk/base/filestream.h"
#include "vesk/base/logging.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/base/socketaddress.h"
#include "vesk/base/socketserver.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"

namespace {

using vesk_base::AsyncSocket;
using vesk_base::Message;
using vesk_base::MessageHandler;
using vesk_base::SocketAddress;
using vesk_base::Thread;

constexpr size_t kPayloadSize = 1 << 20;
constexpr int kDeadlineMs = 20000;

uint8_t PatternByte(size_t i) { return static_cast<uint8_t>((i * 131u + (i >> 11)) & 0xFF); }

// --- Part 1: messages between threads --------------------------------------

enum MessageId : uint32_t {
  kPing = 1,          // counted on the receiving thread
  kDelayed = 2,       // a delayed post arriving
  kSendToPeer = 3,    // on a worker: synchronously send kPing to the peer
  kReportBack = 4,    // on a worker: Send kPing to the main thread
  kStartEcho = 5,     // on the echo worker: open the listening socket
  kStartClient = 6,   // on the client worker: connect and push the payload
  kDone = 7,          // on the main thread: a stage finished
};

class Main;

// One per thread; counts what arrived and carries out the requests above.
class Station : public MessageHandler {
 public:
  Station(const char* name, Main* main) : name_(name), main_(main) {}

  void set_thread(Thread* thread) { thread_ = thread; }
  void set_peer(Station* peer) { peer_ = peer; }
  void set_home(Station* home) { home_ = home; }
  Thread* thread() const { return thread_; }
  int pings() const { return pings_.load(); }
  int delayed() const { return delayed_.load(); }

  void OnMessage(Message* msg) override;

 private:
  const char* name_;
  Main* main_;
  Thread* thread_ = nullptr;
  Station* peer_ = nullptr;
  Station* home_ = nullptr;
  std::atomic<int> pings_{0};
  std::atomic<int> delayed_{0};
};

// --- Part 2: echo server and client ----------------------------------------

class EchoConnection : public sig::has_slots<> {
 public:
  explicit EchoConnection(AsyncSocket* socket) : socket_(socket) {
    socket_->SignalReadEvent.connect(this, &EchoConnection::OnRead);
    socket_->SignalWriteEvent.connect(this, &EchoConnection::OnWrite);
    socket_->SignalCloseEvent.connect(this, &EchoConnection::OnClose);
  }
  size_t echoed() const { return echoed_; }

 private:
  void OnRead(AsyncSocket*) {
    char buf[16384];
    for (;;) {
      int n = socket_->Recv(buf, sizeof(buf));
      if (n <= 0) break;
      pending_.insert(pending_.end(), buf, buf + n);
      Flush();
    }
  }
  void OnWrite(AsyncSocket*) { Flush(); }
  void OnClose(AsyncSocket*, int err) {
    LOG(LS_INFO) << "echo: peer closed after " << echoed_ << " bytes, error " << err;
  }
  void Flush() {
    while (!pending_.empty()) {
      int n = socket_->Send(pending_.data(), pending_.size());
      if (n <= 0) return;  // would block: the write event brings us back
      pending_.erase(pending_.begin(), pending_.begin() + n);
      echoed_ += n;
    }
  }

  std::unique_ptr<AsyncSocket> socket_;
  std::vector<char> pending_;
  size_t echoed_ = 0;
};

class EchoServer : public sig::has_slots<> {
 public:
  // Runs on the echo thread. Returns the bound address, or a nil address.
  SocketAddress Open(vesk_base::SocketServer* ss) {
    listener_.reset(ss->CreateAsyncSocket(SOCK_STREAM));
    if (!listener_ || listener_->Bind(SocketAddress("127.0.0.1", 0)) != 0 ||
        listener_->Listen(5) != 0) {
      LOG(LS_ERROR) << "echo: cannot listen";
      return SocketAddress();
    }
    listener_->SignalReadEvent.connect(this, &EchoServer::OnAccept);
    LOG(LS_INFO) << "echo: listening on " << listener_->GetLocalAddress().ToString();
    return listener_->GetLocalAddress();
  }
  void Close() {
    connections_.clear();
    listener_.reset();
  }

 private:
  void OnAccept(AsyncSocket* listener) {
    SocketAddress from;
    AsyncSocket* s = listener->Accept(&from);
    if (!s) return;
    LOG(LS_INFO) << "echo: accepted " << from.ToString();
    connections_.push_back(std::make_unique<EchoConnection>(s));
  }

  std::unique_ptr<AsyncSocket> listener_;
  std::vector<std::unique_ptr<EchoConnection>> connections_;
};

class EchoClient : public sig::has_slots<> {
 public:
  explicit EchoClient(MessageHandler* done, Thread* main) : done_(done), main_(main) {}

  // Runs on the client thread.
  void Start(vesk_base::SocketServer* ss, int port) {
    socket_.reset(ss->CreateAsyncSocket(SOCK_STREAM));
    socket_->SignalConnectEvent.connect(this, &EchoClient::OnConnect);
    socket_->SignalReadEvent.connect(this, &EchoClient::OnRead);
    socket_->SignalWriteEvent.connect(this, &EchoClient::OnWrite);
    socket_->SignalCloseEvent.connect(this, &EchoClient::OnClose);
    SocketAddress target("localhost", port);
    LOG(LS_INFO) << "client: connecting to " << target.ToString();
    if (socket_->Connect(target) != 0 && !vesk_base::IsBlockingError(socket_->GetError())) {
      Finish(false, "connect failed at once");
    }
  }
  void Close() { socket_.reset(); }
  bool ok() const { return ok_; }
  size_t sent() const { return sent_; }
  size_t received() const { return received_; }

 private:
  void OnConnect(AsyncSocket* s) {
    LOG(LS_INFO) << "client: connected to " << s->GetRemoteAddress().ToString();
    OnWrite(s);
  }
  void OnWrite(AsyncSocket*) {
    char buf[16384];
    while (sent_ < kPayloadSize) {
      size_t n = std::min(sizeof(buf), kPayloadSize - sent_);
      for (size_t i = 0; i < n; ++i) buf[i] = static_cast<char>(PatternByte(sent_ + i));
      int w = socket_->Send(buf, n);
      if (w <= 0) return;
      sent_ += w;
    }
  }
  void OnRead(AsyncSocket*) {
    char buf[16384];
    for (;;) {
      int n = socket_->Recv(buf, sizeof(buf));
      if (n <= 0) break;
      for (int i = 0; i < n; ++i) {
        if (static_cast<uint8_t>(buf[i]) != PatternByte(received_ + i)) {
          Finish(false, "echoed byte differs");
          return;
        }
      }
      received_ += n;
    }
    if (received_ == kPayloadSize) Finish(true, "1 MiB echoed and checked");
  }
  void OnClose(AsyncSocket*, int err) {
    LOG(LS_WARNING) << "client: closed with error " << err;
    Finish(false, "closed early");
  }
  void Finish(bool ok, const char* why) {
    if (finished_) return;
    finished_ = true;
    ok_ = ok;
    LOG_V(ok ? vesk_base::LS_INFO : vesk_base::LS_ERROR)
        << "client: " << why << " (sent " << sent_ << ", received " << received_ << ")";
    main_->Post(done_, kDone);
  }

  MessageHandler* done_;
  Thread* main_;
  std::unique_ptr<AsyncSocket> socket_;
  size_t sent_ = 0;
  size_t received_ = 0;
  bool finished_ = false;
  bool ok_ = false;
};

// --- The main thread's side ------------------------------------------------

class Main : public MessageHandler {
 public:
  Main() : client_(this, Thread::Current()) {}

  void OnMessage(Message* msg) override {
    if (msg->id == kDone) ++done_;
  }
  int done() const { return done_; }

  EchoServer echo;
  EchoClient& client() { return client_; }
  SocketAddress echo_address;

 private:
  int done_ = 0;
  EchoClient client_;
};

void Station::OnMessage(Message* msg) {
  switch (msg->id) {
    case kPing:
      ++pings_;
      break;
    case kDelayed:
      ++delayed_;
      LOG(LS_INFO) << name_ << ": delayed message arrived";
      break;
    case kSendToPeer: {
      // Both workers get this at once: each blocks in Send while serving the
      // other's send to it, so neither waits forever.
      bool ran = peer_->thread()->Send(peer_, kPing);
      LOG(LS_INFO) << name_ << ": send to peer " << (ran ? "completed" : "was not delivered");
      thread_->PostDelayed(30, this, kReportBack);
      break;
    }
    case kReportBack: {
      bool ran = home_->thread()->Send(home_, kPing);
      LOG(LS_INFO) << name_ << ": send to main " << (ran ? "completed" : "was not delivered");
      break;
    }
    case kStartEcho:
      main_->echo_address = main_->echo.Open(thread_->socketserver());
      break;
    case kStartClient:
      main_->client().Start(thread_->socketserver(), main_->echo_address.port());
      break;
    default:
      break;
  }
}

bool Check(bool ok, const char* what) {
  LOG_V(ok ? vesk_base::LS_INFO : vesk_base::LS_ERROR) << (ok ? "ok: " : "FAILED: ") << what;
  return ok;
}

// Runs the main thread's loop until |pred| holds or the deadline passes.
template <class Pred>
bool PumpUntil(Pred pred) {
  uint32_t end = vesk_base::TimeAfter(kDeadlineMs);
  while (!pred()) {
    if (vesk_base::TimeIsLater(end, vesk_base::Time())) return false;
    Thread::Current()->ProcessMessages(10);
  }
  return true;
}

constexpr char kUsage[] =
    "usage: basedemo [LOGFILE]   runs the checks, logging to stderr and LOGFILE"
    " (default $TMPDIR/basedemo.log, TMPDIR else /tmp)\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace vesk_base;
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  std::string log_path = argc > 1 ? argv[1] : std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/basedemo.log";

  LogMessage::LogTimestamps(true);
  LogMessage::LogThreads(true);
  LogMessage::LogToDebug(LS_INFO);
  FileStream* log_file = new FileStream();
  int error = 0;
  if (!log_file->Open(log_path, "w", &error)) {
    fprintf(stderr, "basedemo: cannot open log file %s (error %d)\n", log_path.c_str(), error);
    return 1;
  }
  LogMessage::AddLogToStream(log_file, LS_INFO);
  LOG(LS_INFO) << "basedemo starting; log file " << log_path;

  Thread* main_thread = Thread::Current();
  bool ok = true;
  {
    Main app;
    Station main_station("main", &app);
    main_station.set_thread(main_thread);
    Station echo_station("echo", &app);
    Station client_station("client", &app);
    Thread echo_thread;
    Thread client_thread;
    echo_thread.SetName("echo");
    client_thread.SetName("client");
    echo_station.set_thread(&echo_thread);
    client_station.set_thread(&client_thread);
    echo_station.set_peer(&client_station);
    client_station.set_peer(&echo_station);
    echo_station.set_home(&main_station);
    client_station.set_home(&main_station);
    ok &= Check(echo_thread.Start() && client_thread.Start(), "worker threads started");

    // Posts and delayed posts in every direction.
    for (int i = 0; i < 100; ++i) {
      echo_thread.Post(&echo_station, kPing);
      client_thread.Post(&client_station, kPing);
    }
    echo_thread.PostDelayed(50, &echo_station, kDelayed);
    client_thread.PostDelayed(20, &client_station, kDelayed);
    main_thread->PostDelayed(40, &main_station, kDelayed);
    // Synchronous sends from the main thread to each worker.
    ok &= Check(echo_thread.Send(&echo_station, kPing), "send main -> echo ran");
    ok &= Check(client_thread.Send(&client_station, kPing), "send main -> client ran");
    // The two workers now send to each other at the same moment.
    echo_thread.Post(&echo_station, kSendToPeer);
    client_thread.Post(&client_station, kSendToPeer);
    ok &= Check(PumpUntil([&] {
                  return echo_station.pings() >= 102 && client_station.pings() >= 102 &&
                         echo_station.delayed() == 1 && client_station.delayed() == 1 &&
                         main_station.delayed() == 1 && main_station.pings() == 2;
                }),
                "posts, delayed posts and mutual sends all arrived");

    // Echo server on one worker, client on the other, connecting by name.
    ok &= Check(echo_thread.Send(&echo_station, kStartEcho) && !app.echo_address.IsNil(),
                "echo server listening");
    if (!app.echo_address.IsNil()) {
      client_thread.Send(&client_station, kStartClient);
      ok &= Check(PumpUntil([&] { return app.done() >= 1; }), "client finished in time");
      ok &= Check(app.client().ok(), "1 MiB pushed both ways and checked");
    }

    // Sockets belong to their threads: close them there before stopping.
    struct Closer : MessageHandler {
      std::function<void()> fn;
      void OnMessage(Message*) override { fn(); }
    } closer;
    closer.fn = [&] { app.client().Close(); };
    client_thread.Send(&closer, 0);
    closer.fn = [&] { app.echo.Close(); };
    echo_thread.Send(&closer, 0);
    echo_thread.Stop();
    client_thread.Stop();
  }

  LOG_V(ok ? LS_INFO : LS_ERROR) << "basedemo " << (ok ? "passed" : "FAILED");
  LogMessage::RemoveLogToStream(log_file);
  delete log_file;
  return ok ? 0 : 1;
}
