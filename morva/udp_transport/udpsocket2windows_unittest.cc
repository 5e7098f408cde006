#include "morva/udp_transport/udpsocket2windows.h"
#include "platform/testsupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morva/system/eventwrapper.h"
#include "morva/udp_transport/udpsocket2managerwindows.h"
#include "morva/udp_transport/udptracelines.h"

namespace morva {
namespace {

SocketAddress Loopback(uint16_t port) {
  SocketAddress s = {};
  sockaddr_in& a = reinterpret_cast<sockaddr_in&>(s);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return s;
}

// What the handler saw; it can hold every call until opened.
struct Sink {
  std::mutex m;
  std::condition_variable cv;
  bool gated = false;
  std::atomic<int> inside{0};
  std::vector<std::string> packets;

  static void Handler(CallbackObj obj, const int8_t* data, int32_t len,
                      const SocketAddress*) {
    Sink* s = static_cast<Sink*>(obj);
    ++s->inside;
    std::unique_lock<std::mutex> l(s->m);
    s->packets.emplace_back(reinterpret_cast<const char*>(data),
                            static_cast<size_t>(len));
    s->cv.wait(l, [s] { return !s->gated; });
    --s->inside;
  }
  // Holds the receives that come in the handler (the workers read the gate
  // under the lock).
  void Close() {
    std::lock_guard<std::mutex> l(m);
    gated = true;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> l(m);
      gated = false;
    }
    cv.notify_all();
  }
  size_t Count() {
    std::lock_guard<std::mutex> l(m);
    return packets.size();
  }
};

class UdpSocket2WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint8_t threads = 8;
    base_ = UdpSocketManager::Create(9, threads);
    mgr_ = dynamic_cast<UdpSocket2ManagerWindows*>(base_);
    ASSERT_NE(nullptr, mgr_);
    socket_ = UdpSocketWrapper::CreateSocket(9, base_, &sink_, Sink::Handler,
                                             false, false);
    ASSERT_NE(nullptr, socket_);
    ASSERT_TRUE(socket_->Bind(Loopback(0)));
    socklen_t len = sizeof(local_);
    getsockname(socket_->GetFd(), reinterpret_cast<sockaddr*>(&local_), &len);
    out_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  }
  void TearDown() override {
    sink_.Open();
    if (socket_ != nullptr) socket_->CloseBlocking();
    close(out_);
    UdpSocketManager::Return();
  }
  void Send(size_t size, char fill = 'x') {
    const std::string data(size, fill);
    sendto(out_, data.data(), data.size(), 0,
           reinterpret_cast<const sockaddr*>(&local_), sizeof(sockaddr_in));
  }

  UdpSocketManager* base_ = nullptr;
  UdpSocket2ManagerWindows* mgr_ = nullptr;
  UdpSocketWrapper* socket_ = nullptr;
  SocketAddress local_ = {};
  int out_ = -1;
  Sink sink_;
};

TEST_F(UdpSocket2WindowsTest, PostsUpToTheReceivesAskedFor) {
  ASSERT_TRUE(socket_->StartReceiving(3));
  EXPECT_EQ(3, socket_->ReceiveBuffers());
  ASSERT_TRUE(socket_->StartReceiving(8));  // 5 more
  EXPECT_EQ(8, socket_->ReceiveBuffers());
  ASSERT_TRUE(socket_->StartReceiving(2));  // none taken back
  EXPECT_EQ(8, socket_->ReceiveBuffers());
  // A second reference keeps the first number of workers.
  uint8_t other = 2;
  UdpSocketManager::Create(9, other);
  EXPECT_EQ(8, other);
  UdpSocketManager::Return();
}

TEST_F(UdpSocket2WindowsTest, CloseBlockingWaitsForTheReceivesInFlight) {
  ASSERT_TRUE(socket_->StartReceiving());
  EXPECT_FALSE(base_->Stop());  // a socket is still added; workers go on
  sink_.Close();
  for (int i = 0; i < 64 && sink_.inside < 8; ++i) {
    Send(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(platform::WaitUntil([&] { return sink_.inside.load() == 8; }));
  // All 8 receives are in the handler: a ninth packet waits in the kernel.
  std::unique_ptr<EventWrapper> deleted(EventWrapper::Create());
  socket_->SetDeleteEvent(deleted.get());
  std::atomic<bool> closed{false};
  UdpSocketWrapper* s = socket_;
  socket_ = nullptr;
  std::thread closer([&] {
    s->CloseBlocking();
    closed = true;
  });
  // The close takes the socket off the manager first, then waits for the
  // receives: once it is off (the closer thread's own time on a loaded
  // machine), the close still waits, and a while later too.
  EXPECT_TRUE(platform::WaitUntil([&] { return mgr_->NumberOfSockets() == 0u; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed);
  EXPECT_EQ(kEventTimeout, deleted->Wait(0));
  sink_.Open();
  closer.join();
  EXPECT_EQ(kEventSignaled, deleted->Wait(0));
  EXPECT_EQ(0, sink_.inside.load());
}

TEST_F(UdpSocket2WindowsTest, SetEventToNullForgetsTheDeleteEvent) {
  std::unique_ptr<EventWrapper> deleted(EventWrapper::Create());
  socket_->SetDeleteEvent(deleted.get());
  socket_->SetEventToNull();
  socket_->CloseBlocking();
  socket_ = nullptr;
  EXPECT_EQ(kEventTimeout, deleted->Wait(0));
}

TEST_F(UdpSocket2WindowsTest, OversizedDatagramsAndSends) {
  UdpTraceLines trace;
  ASSERT_TRUE(socket_->StartReceiving());
  Send(2000, 'a');  // does not fit a context: dropped, not cut
  Send(1600, 'b');  // fits exactly
  ASSERT_TRUE(platform::WaitUntil([&] { return sink_.Count() == 1; }));
  EXPECT_EQ(std::string(1600, 'b'), sink_.packets[0]);
  EXPECT_TRUE(trace.WaitFor("dropped a datagram of 2000 bytes"));

  const std::vector<int8_t> big(1601, 'c');
  EXPECT_EQ(-1, socket_->SendTo(big.data(), 1601, local_));
  EXPECT_EQ(-1, socket_->SendTo(big.data(), -1, local_));
  EXPECT_EQ(1600, socket_->SendTo(big.data(), 1600, local_));
  ASSERT_TRUE(platform::WaitUntil([&] { return sink_.Count() == 2; }));
  EXPECT_EQ(std::string(1600, 'c'), sink_.packets[1]);
  EXPECT_TRUE(trace.WaitFor("len= 1601 > buffer_size = 1600"));
  // A send that fills the buffer exactly is traced as well, and sent whole.
  EXPECT_TRUE(trace.WaitFor("len= 1600 > buffer_size = 1600"));
}

TEST_F(UdpSocket2WindowsTest, StopReceivingKeepsTheReceivesPosted) {
  ASSERT_TRUE(socket_->StartReceiving(4));
  ASSERT_TRUE(socket_->StopReceiving());
  Send(5, 'q');
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(0u, sink_.Count());
  EXPECT_EQ(4, socket_->ReceiveBuffers());
  ASSERT_TRUE(socket_->StartReceiving(4));
  Send(5, 'r');
  ASSERT_TRUE(platform::WaitUntil([&] { return sink_.Count() == 1; }));
  EXPECT_EQ("rrrrr", sink_.packets[0]);
}

TEST(UdpSocket2ManagerWindowsTest, RefusesBeforeInitAndStopsWithoutSockets) {
  UdpSocket2ManagerWindows mgr;
  uint8_t threads = 2;
  EXPECT_FALSE(mgr.Stop());
  UdpSocket2Windows* early = new UdpSocket2Windows(1, &mgr);
  EXPECT_FALSE(early->SetCallback(nullptr, nullptr));  // not initialised
  early->CloseBlocking();
  ASSERT_TRUE(mgr.Init(1, threads));
  EXPECT_FALSE(mgr.Init(2, threads));
  ASSERT_TRUE(mgr.Start());
  EXPECT_EQ(2, mgr.NumberOfWorkerThreads());
  EXPECT_FALSE(mgr.AddSocket(nullptr));
  EXPECT_TRUE(mgr.Stop());
  EXPECT_EQ(nullptr, mgr.PopIoContext());  // stopped
}

// A worker still in a handler when the workers stop: the stop fails, and the
// manager's deletion waits for the worker before freeing what it uses.
TEST(UdpSocket2ManagerWindowsTest, AWorkerThatDoesNotStopIsWaitedFor) {
  UdpTraceLines trace;
  Sink sink;
  sink.Close();
  std::thread closer, releaser;
  {
    UdpSocket2ManagerWindows mgr;
    uint8_t threads = 1;
    ASSERT_TRUE(mgr.Init(1, threads));
    ASSERT_TRUE(mgr.Start());
    UdpSocketWrapper* s = UdpSocketWrapper::CreateSocket(
        1, &mgr, &sink, Sink::Handler, false, false);
    ASSERT_NE(nullptr, s);
    ASSERT_TRUE(s->Bind(Loopback(0)));
    ASSERT_TRUE(s->StartReceiving(1));
    SocketAddress local;
    socklen_t len = sizeof(local);
    getsockname(s->GetFd(), reinterpret_cast<sockaddr*>(&local), &len);
    const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
    sendto(out, "x", 1, 0, reinterpret_cast<const sockaddr*>(&local),
           sizeof(sockaddr_in));
    close(out);
    ASSERT_TRUE(platform::WaitUntil([&] { return sink.inside.load() == 1; }));
    closer = std::thread([s] { s->CloseBlocking(); });
    ASSERT_TRUE(platform::WaitUntil([&] { return mgr.NumberOfSockets() == 0; }));
    releaser = std::thread([&sink] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2600));
      sink.Open();
    });
    EXPECT_FALSE(mgr.Stop());  // gives up after its wait
    EXPECT_TRUE(trace.WaitFor("failed to stop worker thread"));
    EXPECT_EQ(1, sink.inside.load());
  }
  EXPECT_EQ(0, sink.inside.load());
  closer.join();
  releaser.join();
}

}  // namespace
}  // namespace morva
