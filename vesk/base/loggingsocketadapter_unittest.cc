/*
 * Runs the adapter over a FakeAsyncSocket and searches the captured log for the lines expected
 * from each call. The adapter owns the fake, so the raw pointer may be used only while the adapter
 * lives; a SignalRecorder checks that events still get through.
 */
#include "vesk/base/loggingsocketadapter.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"

namespace vesk_base {
namespace {

using testing_util::FakeAsyncSocket;
using testing_util::LogCapture;
using testing_util::SignalRecorder;

TEST(LoggingSocketAdapterTest, TracesTrafficConnectAndClose) {
  LogCapture log(LS_VERBOSE);
  FakeAsyncSocket* fake = new FakeAsyncSocket;
  LoggingSocketAdapter adapter(fake, LS_INFO, "tls", false);
  SignalRecorder rec(&adapter);

  adapter.Connect(SocketAddress("127.0.0.1", 9));
  fake->Connected();
  EXPECT_EQ(1, rec.connects);
  EXPECT_TRUE(log.Contains("[tls] Connected"));

  ASSERT_EQ(14, adapter.Send("GET / HTTP/1.0", 14));
  EXPECT_EQ("GET / HTTP/1.0", fake->TakeSent());
  EXPECT_TRUE(log.Contains("[tls] >> GET / HTTP/1.0"));

  fake->Feed("HTTP/1.0 200 OK\r\n");
  char buf[64];
  // The 17 bytes include the line end, which the logged line leaves out.
  ASSERT_EQ(17, adapter.Recv(buf, sizeof(buf)));
  EXPECT_TRUE(log.Contains("[tls] << HTTP/1.0 200 OK"));
  // A failed read logs nothing.
  EXPECT_EQ(-1, adapter.Recv(buf, sizeof(buf)));

  fake->PeerClose(WSAECONNRESET);
  EXPECT_EQ(1, rec.closes);
  EXPECT_EQ(WSAECONNRESET, rec.close_error);
  EXPECT_TRUE(log.Contains("[tls] Closed with error: 10054"));

  adapter.Close();
  EXPECT_EQ(1, fake->closes);
  EXPECT_TRUE(log.Contains("[tls] Closed locally"));
}

TEST(LoggingSocketAdapterTest, HexModeAndUnprintableRunsAreFlushedOnClose) {
  LogCapture log(LS_VERBOSE);
  FakeAsyncSocket* fake = new FakeAsyncSocket;
  {
    // The inner scope destroys this adapter, and its fake with it, before the text-mode half
    // begins.
    LoggingSocketAdapter hex(fake, LS_INFO, "bin", true);
    ASSERT_EQ(3, hex.Send("\x05\x01\x00", 3));
    EXPECT_TRUE(log.Contains("[bin] >> "));
    EXPECT_TRUE(log.Contains("050100"));
  }
  FakeAsyncSocket* fake2 = new FakeAsyncSocket;
  LoggingSocketAdapter text(fake2, LS_INFO, "txt", false);
  ASSERT_EQ(3, text.Send("\x01\x02\x03", 3));
  // The three bytes are only counted so far, as no printable line has followed; Close then reports
  // them.
  EXPECT_FALSE(log.Contains("consecutive unprintable"));
  text.Close();
  EXPECT_TRUE(log.Contains("[txt] >> ## 3 consecutive unprintable ##"));
}

TEST(LoggingSocketAdapterTest, LevelBelowTheMinimumWritesNothing) {
  // The capture starts at info while the adapter logs at verbose, so its lines are filtered out,
  // yet the data must still reach the socket.
  LogCapture log(LS_INFO);
  FakeAsyncSocket* fake = new FakeAsyncSocket;
  LoggingSocketAdapter adapter(fake, LS_VERBOSE, "quiet", false);
  adapter.Connect(SocketAddress("127.0.0.1", 9));
  fake->Connected();
  adapter.Send("data", 4);
  adapter.Close();
  EXPECT_FALSE(log.Contains("[quiet]"));
  EXPECT_EQ("data", fake->TakeSent());
}

}  // namespace
}  // namespace vesk_base
