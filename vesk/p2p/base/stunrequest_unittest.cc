/*
 * Drives the request manager on a fake clock and checks when packets leave, which responses count
 * and when requests are deleted. The fixture records the time and bytes of each SignalSendPacket,
 * while StunRecordingRequest notes its callbacks in a StunRequestRecord that the test owns and can
 * read after the request is gone. Tests move time with RunUntil or RunNext and feed bytes built by
 * Response back through CheckResponse. A record must outlive its request, whose destructor writes
 * to it.
 */
#include "vesk/p2p/base/stunrequest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/p2p/base/fakeclockthread_testutil.h"

namespace p2p {
namespace {

using StunFakeClockThread = FakeClockThread;

struct StunRequestRecord {
  int prepared = 0;
  int responses = 0;
  int errors = 0;
  int timeouts = 0;
  uint32_t timeout_at = 0;
  bool deleted = false;
  bool send_follow_up = false;
  StunRequest* follow_up = nullptr;
};

class StunRecordingRequest : public StunRequest {
 public:
  StunRecordingRequest(StunFakeClockThread* thread, StunRequestRecord* record)
      : thread_(thread), record_(record) {}
  ~StunRecordingRequest() override { record_->deleted = true; }

 protected:
  // The default StunMessage has type 0, so SendDelayed calls this before the first send, and
  // CheckResponse later derives the expected response types from the type set here.
  void Prepare(StunMessage* request) override {
    ++record_->prepared;
    request->SetType(STUN_BINDING_REQUEST);
  }
  void OnResponse(StunMessage*) override {
    ++record_->responses;
    if (record_->send_follow_up) {
      record_->follow_up = new StunRequest();
      // Adds a map entry while CheckResponse is still handling this request, the case its second
      // lookup has to withstand.
      manager_->Send(record_->follow_up);
    }
  }
  void OnErrorResponse(StunMessage*) override { ++record_->errors; }
  void OnTimeout() override {
    ++record_->timeouts;
    record_->timeout_at = thread_->now();
  }

 private:
  StunFakeClockThread* thread_;
  StunRequestRecord* record_;
};

class StunRequestTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  StunRequestTest() : manager_(&thread_) {
    manager_.SignalSendPacket.connect(this, &StunRequestTest::OnSendPacket);
  }
  void OnSendPacket(const void* data, size_t size, StunRequest*) {
    send_times_.push_back(thread_.now());
    // The bytes are copied because the buffer belongs to OnMessage and ends with that call.
    packets_.emplace_back(static_cast<const char*>(data), size);
  }
  std::string Response(const StunRequest* request, int type) {
    StunMessage response;
    response.SetType(type);
    response.SetTransactionID(request->id());
    vesk_base::ByteBuffer buf;
    response.Write(&buf);
    return std::string(buf.Data(), buf.Length());
  }

  // Declared before manager_ and so destroyed after it: the manager's destructor still clears
  // queued steps on this thread.
  StunFakeClockThread thread_;
  StunRequestManager manager_;
  std::vector<uint32_t> send_times_;
  std::vector<std::string> packets_;
};

TEST_F(StunRequestTest, RetransmitsNineTimesThenTimesOut) {
  StunRequestRecord record;
  auto* request = new StunRecordingRequest(&thread_, &record);
  std::string id = request->id();
  EXPECT_EQ(12u, id.size());
  manager_.Send(request);
  EXPECT_TRUE(packets_.empty());  // never inside Send
  EXPECT_EQ(1, record.prepared);

  thread_.RunUntil(20000);
  // The gaps double from 100 to 1600 ms and then stay there: 0+100, 100+200, 300+400, 700+800,
  // 1500+1600, and so on to 7900. The time-out comes one more 1600 ms gap later, at 9500.
  EXPECT_EQ(
      (std::vector<uint32_t>{0, 100, 300, 700, 1500, 3100, 4700, 6300, 7900}),
      send_times_);
  EXPECT_EQ(1, record.timeouts);
  EXPECT_EQ(9500u, record.timeout_at);
  EXPECT_TRUE(record.deleted);
  EXPECT_TRUE(manager_.empty());
  EXPECT_EQ(0u, thread_.pending());
  // Retransmissions repeat the same transaction ID, so a response to any of them matches the
  // request.
  for (const std::string& packet : packets_) EXPECT_EQ(packets_[0], packet);
  StunMessage sent;
  vesk_base::ByteBuffer buf(packets_[0].data(), packets_[0].size());
  ASSERT_TRUE(sent.Read(&buf));
  EXPECT_EQ(STUN_BINDING_REQUEST, sent.type());
  EXPECT_EQ(id, sent.transaction_id());
}

TEST_F(StunRequestTest, DelayedSendWaits) {
  StunRequestRecord record;
  manager_.SendDelayed(new StunRecordingRequest(&thread_, &record), 10000);
  thread_.RunUntil(9999);
  EXPECT_TRUE(packets_.empty());
  thread_.RunUntil(10000);
  EXPECT_EQ((std::vector<uint32_t>{10000}), send_times_);
  // Deletes the request while the local record still exists; the fixture's manager would do so
  // only after the record is gone.
  manager_.Clear();
}

TEST_F(StunRequestTest, ResponsesMatchedByTypeAndId) {
  std::string log;
  vesk_base::StringStream log_stream(log);
  vesk_base::LogMessage::AddLogToStream(&log_stream, vesk_base::LS_ERROR);
  // The type 0x0112 is 274, neither the success type 257 nor the error type of a binding request,
  // so it must leave the request pending.
  struct Case {
    int type;
    bool matched;
    int responses;
    int errors;
  } cases[] = {
      {STUN_BINDING_RESPONSE, true, 1, 0},
      {STUN_BINDING_ERROR_RESPONSE, true, 0, 1},
      {0x0112, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    StunRequestRecord record;
    auto* request = new StunRecordingRequest(&thread_, &record);
    manager_.Send(request);
    thread_.RunNext();
    std::string response = Response(request, c.type);
    EXPECT_EQ(c.matched,
              manager_.CheckResponse(response.data(), response.size()));
    EXPECT_EQ(c.responses, record.responses);
    EXPECT_EQ(c.errors, record.errors);
    EXPECT_EQ(c.matched, record.deleted);
    if (c.matched) {
      // A second answer finds nothing; no further send happens.
      EXPECT_FALSE(manager_.CheckResponse(response.data(), response.size()));
      size_t sent = packets_.size();
      thread_.RunUntil(thread_.now() + 20000);
      EXPECT_EQ(sent, packets_.size());
    } else {
      EXPECT_NE(
          std::string::npos,
          log.find("Received response with wrong type: 274 (expecting 257)"));
      EXPECT_FALSE(manager_.empty());
      manager_.Clear();
    }
  }
  vesk_base::LogMessage::RemoveLogToStream(&log_stream);
}

TEST_F(StunRequestTest, RawBytesRefusedWithoutPendingId) {
  StunRequestRecord record;
  auto* request = new StunRecordingRequest(&thread_, &record);
  manager_.Send(request);
  std::string response = Response(request, STUN_BINDING_RESPONSE);
  // One byte short of the 20-byte STUN header.
  EXPECT_FALSE(manager_.CheckResponse(response.data(), 19));
  std::string other = response;
  // Byte 10 lies inside the transaction ID, which fills bytes 8 to 19 of the header, so no pending
  // request has the altered ID.
  other[10] ^= 1;
  EXPECT_FALSE(manager_.CheckResponse(other.data(), other.size()));
  // The pending id with bytes that do not parse.
  std::string garbled = response + "x";
  EXPECT_FALSE(manager_.CheckResponse(garbled.data(), garbled.size()));
  EXPECT_EQ(0, record.responses);
  // The refused attempts left the request pending, so the intact bytes still match, even though
  // the thread has not yet run the first send.
  EXPECT_TRUE(manager_.CheckResponse(response.data(), response.size()));
  EXPECT_EQ(1, record.responses);
}

TEST_F(StunRequestTest, ClearAndDeletionStopEverySend) {
  StunRequestRecord first;
  StunRequestRecord second;
  StunRequestRecord third;
  manager_.Send(new StunRecordingRequest(&thread_, &first));
  manager_.Send(new StunRecordingRequest(&thread_, &second));
  thread_.RunUntil(150);
  // Each of the two requests has sent at 0 and 100 ms; their next sends would come at 300.
  EXPECT_EQ(4u, packets_.size());
  manager_.Clear();
  EXPECT_TRUE(manager_.empty());
  EXPECT_TRUE(first.deleted && second.deleted);
  thread_.RunUntil(20000);
  EXPECT_EQ(4u, packets_.size());

  // Deleted from outside: it leaves the manager and never sends again.
  auto* request = new StunRecordingRequest(&thread_, &third);
  manager_.Send(request);
  delete request;
  EXPECT_TRUE(manager_.empty());
  thread_.RunUntil(40000);
  EXPECT_EQ(4u, packets_.size());
  EXPECT_EQ(0, third.timeouts);
}

TEST_F(StunRequestTest, HandlerMaySendOnTheSameManager) {
  StunRequestRecord record;
  record.send_follow_up = true;
  auto* request = new StunRecordingRequest(&thread_, &record);
  manager_.Send(request);
  thread_.RunNext();
  std::string response = Response(request, STUN_BINDING_RESPONSE);
  ASSERT_TRUE(manager_.CheckResponse(response.data(), response.size()));
  EXPECT_TRUE(record.deleted);
  ASSERT_NE(nullptr, record.follow_up);
  EXPECT_FALSE(manager_.empty());
  EXPECT_EQ(12u, record.follow_up->id().size());
  EXPECT_NE(request, record.follow_up);
}

TEST(StunRequestManagerTest, DestructorDeletesPendingRequests) {
  StunFakeClockThread thread;
  StunRequestRecord record;
  {
    // The inner scope ends the manager before the thread, so that the thread's queue can be
    // checked for leftover steps.
    StunRequestManager manager(&thread);
    manager.Send(new StunRecordingRequest(&thread, &record));
  }
  EXPECT_TRUE(record.deleted);
  EXPECT_EQ(0u, thread.pending());
}

}  // namespace
}  // namespace p2p
