// The helper's listener over loopback sockets: range(0) plugin connections
// each send ["ping"] and wait for ["pong"], again and again, against a
// listener running on one thread of its own. Beside it, in the same run, the
// same clients against a plain loopback echo on one thread (epoll, read,
// write back): "x_echo" is our round-trip rate over the echo's.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "vesk/base/logging.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/browserlistener.h"
#include "vesk/vernostin/messagesocket.h"

namespace {

constexpr uint16_t kBenchCookieType = 1;  // MT_COOKIE
constexpr uint16_t kBenchDataType = 2;    // MT_DATA
constexpr size_t kBenchHeader = 6;        // 16-bit type, 32-bit length

std::string BenchFrame(uint16_t type, const std::string& payload) {
  std::string out(kBenchHeader, '\0');
  out[0] = static_cast<char>(type >> 8);
  out[1] = static_cast<char>(type & 0xFF);
  const uint32_t n = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i)
    out[2 + i] = static_cast<char>((n >> (8 * (3 - i))) & 0xFF);
  return out + payload;
}

// One complete frame at the front of |buffer|: its type, and its length in
// bytes (0 when incomplete).
size_t BenchFrameAt(const std::string& buffer, uint16_t* type) {
  if (buffer.size() < kBenchHeader) return 0;
  const unsigned char* h = reinterpret_cast<const unsigned char*>(buffer.data());
  *type = static_cast<uint16_t>((h[0] << 8) | h[1]);
  const size_t n = (static_cast<size_t>(h[2]) << 24) | (h[3] << 16) |
                   (h[4] << 8) | h[5];
  return buffer.size() >= kBenchHeader + n ? kBenchHeader + n : 0;
}

// The listener's thread: the listener with a "ping" handler, started in a
// folder of its own.
class BenchListener : public ostin::BrowserListener {
 public:
  BenchListener(vesk_base::Thread* thread, std::string folder)
      : ostin::BrowserListener(thread), folder_(std::move(folder)) {}
  void OnPing(const std::string& name, const Json::Value&) {
    Json::Value pong(Json::arrayValue);
    pong.append("pong");
    SendToConnection(name, pong, vesk_base::LS_INFO);
  }

 protected:
  bool GetPortFileFolder(std::string* folder) override {
    *folder = folder_;
    return true;
  }

 private:
  std::string folder_;
};

class ListenerHost : public vesk_base::MessageHandler {
 public:
  enum { kStart = 1, kStop = 2 };
  explicit ListenerHost(std::string folder) : folder_(std::move(folder)) {
    thread_.Start();
    thread_.Send(this, kStart);
  }
  ~ListenerHost() override {
    thread_.Send(this, kStop);
    thread_.Stop();
  }
  void OnMessage(vesk_base::Message* msg) override {
    if (msg->id == kStart) {
      listener_ = std::make_unique<BenchListener>(&thread_, folder_);
      listener_->RegisterHandler("ping", listener_.get(), &BenchListener::OnPing);
      started_ = listener_->Start();
    } else {
      listener_.reset();
    }
  }
  bool started() const { return started_; }

 private:
  std::string folder_;
  vesk_base::Thread thread_;
  std::unique_ptr<BenchListener> listener_;
  bool started_ = false;
};

// A plain loopback echo on one thread.
class EchoServer {
 public:
  EchoServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(listen_fd_, SOMAXCONN);
    socklen_t len = sizeof(addr);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoServer() {
    stop_.store(true);
    thread_.join();
    close(listen_fd_);
  }
  int port() const { return port_; }

 private:
  void Run() {
    int ep = epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listen_fd_;
    epoll_ctl(ep, EPOLL_CTL_ADD, listen_fd_, &ev);
    std::vector<int> fds;
    epoll_event events[256];
    char buffer[4096];
    while (!stop_.load()) {
      int n = epoll_wait(ep, events, 256, 20);
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == listen_fd_) {
          int c;
          while ((c = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
            epoll_event cev{};
            cev.events = EPOLLIN;
            cev.data.fd = c;
            epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
            fds.push_back(c);
          }
          continue;
        }
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got > 0) {
          ssize_t sent = write(fd, buffer, static_cast<size_t>(got));
          benchmark::DoNotOptimize(sent);
        }
      }
    }
    for (int fd : fds) close(fd);
    close(ep);
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// |clients| connections to |port|; each sends |greeting| once, and after
// the first data frame (or at once when |greeting| is empty) one ping per
// answer. Returns round trips per second over |rounds| answers, or 0 when
// the connections fail.
double RoundTripsPerSecond(int port, int clients, const std::string& greeting,
                           int rounds) {
  int ep = epoll_create1(0);
  std::vector<int> fds;
  std::vector<std::string> buffers(static_cast<size_t>(clients));
  std::vector<bool> ready(static_cast<size_t>(clients), greeting.empty());
  const std::string ping = BenchFrame(kBenchDataType, "[\"ping\"]");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = true;
  for (int i = 0; i < clients && ok; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    fds.push_back(fd);
    const std::string& first = greeting.empty() ? ping : greeting;
    ok = ok && write(fd, first.data(), first.size()) ==
                   static_cast<ssize_t>(first.size());
  }
  int answered = 0;
  bool timing = false;
  auto start = std::chrono::steady_clock::now();
  const auto give_up = start + std::chrono::seconds(30);
  epoll_event events[256];
  char chunk[4096];
  while (ok && answered < rounds) {
    if (std::chrono::steady_clock::now() > give_up) ok = false;
    int n = epoll_wait(ep, events, 256, 1000);
    for (int e = 0; e < n; ++e) {
      const size_t i = events[e].data.u32;
      ssize_t got = read(fds[i], chunk, sizeof(chunk));
      if (got <= 0) {
        ok = false;
        break;
      }
      buffers[i].append(chunk, static_cast<size_t>(got));
      uint16_t type = 0;
      size_t length;
      while ((length = BenchFrameAt(buffers[i], &type)) != 0) {
        buffers[i].erase(0, length);
        if (!ready[i]) {
          // The cookie answer: the connection is authorised.
          ready[i] = true;
        } else if (type == kBenchDataType) {
          ++answered;
        } else {
          continue;
        }
        if (write(fds[i], ping.data(), ping.size()) !=
            static_cast<ssize_t>(ping.size()))
          ok = false;
      }
    }
    if (!timing) {
      // Clocked from the end of the first pass: the connects and the
      // handshakes are not counted.
      timing = true;
      start = std::chrono::steady_clock::now();
      answered = 0;
    }
  }
  const double spent =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  for (int fd : fds) close(fd);
  close(ep);
  return ok && spent > 0 ? answered / spent : 0;
}

void BM_ListenerPingPong(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  constexpr int kRounds = 100000;
  // Page messages are logged at the informational level; the figure is
  // for the listener, not the console.
  vesk_base::LogMessage::LogToDebug(vesk_base::LS_ERROR);
  double echo;
  {
    EchoServer server;
    echo = RoundTripsPerSecond(server.port(), clients, "", kRounds);
  }
  char pattern[] = "/tmp/vesk-listener-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no folder for the port files");
    return;
  }
  const std::string folder = std::string(pattern) + "/";
  double ours = 0;
  {
    ListenerHost host(folder);
    int port = 0;
    std::string cookie;
    if (!host.started() ||
        !ostin::MessageSocket::ReadPortFile(folder + ostin::kPortFileName,
                                            &port, &cookie, nullptr)) {
      state.SkipWithError("the listener did not start");
      return;
    }
    const std::string greeting = BenchFrame(kBenchCookieType, cookie);
    for (auto _ : state) {
      ours = RoundTripsPerSecond(port, clients, greeting, kRounds);
      if (ours == 0) state.SkipWithError("connections failed");
    }
  }
  std::string cleanup = "rm -rf '" + folder + "'";
  if (std::system(cleanup.c_str()) != 0) state.SkipWithError("cleanup failed");
  state.counters["round_trips_per_s"] = ours;
  state.counters["echo_per_s"] = echo;
  state.counters["x_echo"] = echo > 0 ? ours / echo : 0;
}
BENCHMARK(BM_ListenerPingPong)->Arg(1)->Arg(200)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
