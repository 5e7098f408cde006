/*
 * Drives SocketStream over fake sockets to check how a socket's return value and error become a
 * stream result, and how state, events and ownership follow the attached socket. ResultSocket lets
 * a test choose the outcome of the next call, and StreamEventRecorder keeps what SignalEvent
 * delivers. The stream owns its socket, so the tests never delete one, and a raw socket pointer is
 * good only until the next Attach or the end of the stream.
 */
#include "vesk/base/socketstream.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/socketadapters_testutil.h"

namespace vesk_base {
namespace {

// Recv and Send give a chosen result and error.
class ResultSocket : public testing_util::FakeAsyncSocket {
 public:
  // Sets the error during the call, as a real socket would, and leaves the buffer untouched: a
  // result of 6 puts no bytes in it.
  int Recv(void*, size_t) override {
    error = next_error;
    return next_result;
  }
  int Send(const void*, size_t) override {
    error = next_error;
    return next_result;
  }
  int next_result = 0;
  int next_error = 0;
};

// Both vectors grow by one per signal, so the same index in each belongs to the same event.
class StreamEventRecorder : public sig::has_slots<> {
 public:
  void OnEvent(StreamInterface*, int ev, int err) {
    events.push_back(ev);
    errors.push_back(err);
  }
  std::vector<int> events;
  std::vector<int> errors;
};

TEST(SocketStreamTest, MapsSocketResults) {
  struct Case {
    const char* name;
    size_t request;
    int result;
    int error;
    StreamResult read;   // expected from Read
    StreamResult write;  // expected from Write
  };
  // A result of 0 is the case to watch: Read takes 0 of 10 bytes as the end of the stream but 0 of
  // 0 as success, while Write reports success with a count of 0 for both.
  const std::vector<Case> cases = {
      {"count", 10, 6, 0, SR_SUCCESS, SR_SUCCESS},
      {"would_block", 10, -1, WSAEWOULDBLOCK, SR_BLOCK, SR_BLOCK},
      {"in_progress", 10, -1, WSAEINPROGRESS, SR_BLOCK, SR_BLOCK},
      {"reset", 10, -1, WSAECONNRESET, SR_ERROR, SR_ERROR},
      {"peer_closed", 10, 0, 0, SR_EOS, SR_SUCCESS},
      {"empty_request", 0, 0, 0, SR_SUCCESS, SR_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* socket = new ResultSocket;
    SocketStream stream(socket);
    socket->next_result = c.result;
    socket->next_error = c.error;
    char buffer[10];
    // No case yields 999, so a count that a successful call forgot to write fails the comparison.
    size_t count = 999;
    int error = 0;
    EXPECT_EQ(c.read, stream.Read(buffer, c.request, &count, &error));
    if (c.read == SR_SUCCESS) {
      EXPECT_EQ(static_cast<size_t>(c.result), count);
    }
    // The error goes out only with SR_ERROR: for would_block the caller sees SR_BLOCK and 0, not
    // WSAEWOULDBLOCK.
    EXPECT_EQ(c.read == SR_ERROR ? c.error : 0, error);
    count = 999;
    error = 0;
    EXPECT_EQ(c.write, stream.Write(buffer, c.request, &count, &error));
    if (c.write == SR_SUCCESS) {
      EXPECT_EQ(static_cast<size_t>(c.result), count);
    }
    EXPECT_EQ(c.write == SR_ERROR ? c.error : 0, error);
    // Null out-parameters are allowed.
    EXPECT_EQ(c.read, stream.Read(buffer, c.request, nullptr, nullptr));
  }
}

TEST(SocketStreamTest, StateEventsAndOwnership) {
  auto* socket = new testing_util::FakeAsyncSocket;
  SocketStream stream(socket);
  StreamEventRecorder recorder;
  stream.SignalEvent.connect(&recorder, &StreamEventRecorder::OnEvent);
  EXPECT_EQ(socket, stream.GetSocket());
  EXPECT_EQ(SS_CLOSED, stream.GetState());

  // The connection is driven on the socket itself; the stream only reflects the socket's state.
  socket->Connect(SocketAddress("127.0.0.1", 80));
  EXPECT_EQ(SS_OPENING, stream.GetState());
  socket->Connected();
  EXPECT_EQ(SS_OPEN, stream.GetState());
  socket->Feed("x");
  socket->SignalWriteEvent(socket);
  socket->PeerClose(WSAECONNRESET);
  EXPECT_EQ((std::vector<int>{SE_OPEN | SE_READ | SE_WRITE, SE_READ, SE_WRITE,
                              SE_CLOSE}),
            recorder.events);
  EXPECT_EQ((std::vector<int>{0, 0, 0, WSAECONNRESET}), recorder.errors);

  stream.Close();
  EXPECT_EQ(1, socket->closes);
  EXPECT_EQ(SS_CLOSED, stream.GetState());

  // Positioning and sizes are not available on a connection.
  size_t size = 0;
  EXPECT_FALSE(stream.GetSize(&size));
  EXPECT_FALSE(stream.GetPosition(&size));
  EXPECT_FALSE(stream.GetAvailable(&size));
  EXPECT_FALSE(stream.Flush());
  EXPECT_TRUE(stream.ReserveSize(100));
  EXPECT_EQ(nullptr, stream.GetReadData(&size));

  // A new socket replaces (and deletes) the old one; the old one's events
  // no longer arrive (ASan reports a leak or a use after free otherwise).
  auto* second = new testing_util::FakeAsyncSocket;
  // The recorder is connected to the stream and not to the socket, so it needs no new connection
  // here. The first socket's pointer dangles from now on.
  stream.Attach(second);
  EXPECT_EQ(second, stream.GetSocket());
  second->Feed("y");
  EXPECT_EQ(SE_READ, recorder.events.back());
  stream.Attach(nullptr);
  EXPECT_EQ(SS_CLOSED, stream.GetState());
  EXPECT_EQ(SR_ERROR, stream.Read(&size, 1, nullptr, nullptr));
}

}  // namespace
}  // namespace vesk_base
