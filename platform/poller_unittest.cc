#include "platform/poller.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "gtest/gtest.h"
#include "platform/errors.h"

namespace platform {
namespace {

TEST(EventTest, ManualResetAcrossThreads) {
  Event event;
  ASSERT_TRUE(event.IsValid());
  Poller poller;
  ASSERT_TRUE(poller.IsValid());

  poller.BeginPass();
  poller.WatchEvent(&event);
  EXPECT_EQ(0, poller.Wait(0));
  EXPECT_FALSE(poller.EventReady(&event));

  std::thread setter([&] {
    event.Set();
    event.Set();
  });
  setter.join();
  // Stays set until reset, however often it was set.
  for (int pass = 0; pass < 2; ++pass) {
    poller.BeginPass();
    poller.WatchEvent(&event);
    EXPECT_EQ(1, poller.Wait(-1));
    EXPECT_TRUE(poller.EventReady(&event));
    EXPECT_FALSE(poller.AnySocketReady());
  }
  EXPECT_TRUE(event.Reset());
  poller.BeginPass();
  poller.WatchEvent(&event);
  EXPECT_EQ(0, poller.Wait(0));
}

class PollerSocketTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds_)); }
  void TearDown() override {
    poller_.Forget(fds_[0]);
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }

  // One pass over fds_[0]; the network events found (0 when none).
  uint32_t Pass(uint32_t interest, NetworkEvents* ne = nullptr) {
    NetworkEvents unused;
    if (!ne) ne = &unused;
    poller_.BeginPass();
    poller_.WatchSocket(fds_[0], interest);
    if (poller_.Wait(0) <= 0) return 0;
    return poller_.EnumNetworkEvents(fds_[0], ne) ? ne->events : 0;
  }

  Poller poller_;
  int fds_[2];
};

TEST_F(PollerSocketTest, LevelTriggeredReadAndWrite) {
  EXPECT_EQ(kNetWrite, Pass(kNetRead | kNetWrite | kNetClose));
  EXPECT_EQ(0u, Pass(kNetRead | kNetClose));
  ASSERT_EQ(1, write(fds_[1], "x", 1));
  EXPECT_EQ(kNetRead, Pass(kNetRead | kNetClose));
  EXPECT_EQ(kNetRead, Pass(kNetRead | kNetClose));  // still unread
  // A second enumeration of the same wait reports nothing.
  NetworkEvents ne;
  EXPECT_FALSE(poller_.EnumNetworkEvents(fds_[0], &ne));
}

TEST_F(PollerSocketTest, PeerCloseIsReportedOnceThenParked) {
  ASSERT_EQ(2, write(fds_[1], "ab", 2));
  close(fds_[1]);
  fds_[1] = -1;
  NetworkEvents ne;
  EXPECT_EQ(kNetRead | kNetClose, Pass(kNetRead | kNetClose, &ne));
  EXPECT_EQ(0, ne.close_error);
  // The data is still there to read; the close is not repeated.
  EXPECT_EQ(kNetRead, Pass(kNetRead | kNetClose));
  char buf[4];
  ASSERT_EQ(2, read(fds_[0], buf, sizeof(buf)));
  // At the end of the stream nothing more is reported, and the socket no
  // longer wakes the wait.
  EXPECT_EQ(0u, Pass(kNetRead | kNetClose));
  poller_.BeginPass();
  poller_.WatchSocket(fds_[0], kNetRead | kNetClose);
  EXPECT_EQ(0, poller_.Wait(0));
}

TEST_F(PollerSocketTest, UnwatchedSocketIsNotReported) {
  ASSERT_EQ(1, write(fds_[1], "x", 1));
  poller_.BeginPass();
  poller_.WatchSocket(fds_[0], kNetRead);
  ASSERT_EQ(1, poller_.Wait(0));
  poller_.BeginPass();  // not watched in this pass
  EXPECT_EQ(0, poller_.Wait(0));
  NetworkEvents ne;
  EXPECT_FALSE(poller_.EnumNetworkEvents(fds_[0], &ne));
}

}  // namespace
}  // namespace platform
