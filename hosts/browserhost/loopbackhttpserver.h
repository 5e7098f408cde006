// A small HTTP server on 127.0.0.1 for tests of the browser's POSTs: it
// answers every request with one canned response and keeps what it was
// sent.
#ifndef HOSTS_BROWSERHOST_LOOPBACKHTTPSERVER_H_
#define HOSTS_BROWSERHOST_LOOPBACKHTTPSERVER_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer() = default;
  ~LoopbackHttpServer();

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Listens on a free port of 127.0.0.1 and serves on a thread of its own.
  bool Start();
  void Stop();
  int port() const { return port_; }

  // The bytes sent back for each request, as they stand (status line,
  // header lines, blank line, body); the connection is closed afterwards.
  void set_response(const std::string& raw);

  // Each request received: its head (request line and header lines, ending
  // in the blank line) and its body (Content-Length bytes).
  struct Request {
    std::string head;
    std::string body;
  };
  std::vector<Request> requests();

 private:
  void Serve();
  void HandleConnection(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string response_ = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
  std::vector<Request> requests_;
};

}  // namespace platform

#endif  // HOSTS_BROWSERHOST_LOOPBACKHTTPSERVER_H_
