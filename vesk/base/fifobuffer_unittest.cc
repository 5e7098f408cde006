#include "vesk/base/fifobuffer.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/base/signals.h"
#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

// Collects the events a stream posts, delivered by pumping its owner's queue.
class EventLog : public sig::has_slots<> {
 public:
  explicit EventLog(Thread* owner) : owner_(owner) {}
  void Watch(StreamInterface* stream) {
    stream->SignalEvent.connect(this, &EventLog::OnEvent);
  }
  // Delivers what is queued and returns the events seen since the last call.
  std::vector<int> Take() {
    Message msg;
    while (owner_->Get(&msg, 0))
      owner_->Dispatch(&msg);
    std::vector<int> out;
    out.swap(events_);
    return out;
  }

 private:
  void OnEvent(StreamInterface*, int events, int error) {
    EXPECT_EQ(0, error);
    events_.push_back(events);
  }
  Thread* owner_;
  std::vector<int> events_;
};

std::string ReadString(FifoBuffer* fifo, size_t n) {
  std::string out(n, '\0');
  size_t read = 0;
  EXPECT_EQ(SR_SUCCESS, fifo->Read(&out[0], n, &read, nullptr));
  out.resize(read);
  return out;
}

TEST(FifoBufferTest, FullEmptyAndClosedResults) {
  Thread owner;
  EventLog log(&owner);
  FifoBuffer fifo(8, &owner);
  log.Watch(&fifo);
  char buf[16];
  size_t n = 0;

  EXPECT_EQ(SS_OPEN, fifo.GetState());
  EXPECT_EQ(SR_BLOCK, fifo.Read(buf, sizeof(buf), &n, nullptr));

  ASSERT_EQ(SR_SUCCESS, fifo.Write("01234567", 8, &n, nullptr));
  EXPECT_EQ(8u, n);
  EXPECT_EQ(std::vector<int>({SE_READ}), log.Take());  // was empty
  EXPECT_EQ(SR_BLOCK, fifo.Write("x", 1, &n, nullptr));
  size_t remaining = 99;
  ASSERT_TRUE(fifo.GetWriteRemaining(&remaining));
  EXPECT_EQ(0u, remaining);

  EXPECT_EQ("012", ReadString(&fifo, 3));
  EXPECT_EQ(std::vector<int>({SE_WRITE}), log.Take());  // was full
  EXPECT_EQ("34", ReadString(&fifo, 2));
  ASSERT_EQ(SR_SUCCESS, fifo.Write("ab", 2, &n, nullptr));
  EXPECT_TRUE(log.Take().empty());  // neither full nor empty before

  fifo.Close();
  EXPECT_EQ(SS_CLOSED, fifo.GetState());
  EXPECT_EQ(SR_EOS, fifo.Write("y", 1, &n, nullptr));
  EXPECT_EQ(nullptr, fifo.GetWriteBuffer(&n));
  // Readers drain what is left, then see the end.
  EXPECT_EQ("567ab", ReadString(&fifo, 16));
  EXPECT_EQ(SR_EOS, fifo.Read(buf, sizeof(buf), &n, nullptr));
  EXPECT_TRUE(log.Take().empty());
}

TEST(FifoBufferTest, WrapAroundWithOffsets) {
  FifoBuffer fifo(8, nullptr);
  size_t n = 0;
  ASSERT_EQ(SR_SUCCESS, fifo.Write("abcdef", 6, &n, nullptr));
  EXPECT_EQ("abcde", ReadString(&fifo, 5));
  // Read position 5, one byte held: the free space wraps past the end.

  // Staged writes past the data are not visible until committed.
  ASSERT_EQ(SR_SUCCESS, fifo.WriteOffset("XYZ", 3, 2, &n));
  EXPECT_EQ(3u, n);
  ASSERT_EQ(SR_SUCCESS, fifo.WriteOffset("gh", 2, 0, &n));
  char buf[16];
  EXPECT_EQ(SR_BLOCK, fifo.ReadOffset(buf, sizeof(buf), 1, &n));
  fifo.ConsumeWriteBuffer(5);

  // ReadOffset copies across the wrap without consuming.
  ASSERT_EQ(SR_SUCCESS, fifo.ReadOffset(buf, sizeof(buf), 1, &n));
  EXPECT_EQ("ghXYZ", std::string(buf, n));
  ASSERT_EQ(SR_SUCCESS, fifo.ReadOffset(buf, 2, 4, &n));
  EXPECT_EQ("YZ", std::string(buf, n));
  EXPECT_EQ(SR_BLOCK, fifo.ReadOffset(buf, sizeof(buf), 6, &n));

  // No room at or beyond the free space.
  EXPECT_EQ(SR_BLOCK, fifo.WriteOffset("q", 1, 2, &n));
  ASSERT_EQ(SR_SUCCESS, fifo.WriteOffset("qrst", 4, 1, &n));
  EXPECT_EQ(1u, n);  // only what fits after data + offset

  EXPECT_EQ("fghXYZ", ReadString(&fifo, 16));
  fifo.Close();
  EXPECT_EQ(SR_EOS, fifo.ReadOffset(buf, sizeof(buf), 0, &n));
  EXPECT_EQ(SR_EOS, fifo.WriteOffset("a", 1, 0, &n));
}

TEST(FifoBufferTest, DirectRegionsNeverCrossTheEndOfTheBlock) {
  Thread owner;
  EventLog log(&owner);
  FifoBuffer fifo(8, &owner);
  log.Watch(&fifo);

  // An empty buffer offers the whole block from the front.
  size_t len = 0;
  char* w = static_cast<char*>(fifo.GetWriteBuffer(&len));
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(8u, len);
  memcpy(w, "abcdef", 6);
  fifo.ConsumeWriteBuffer(6);
  EXPECT_EQ(std::vector<int>({SE_READ}), log.Take());
  EXPECT_EQ("abcd", ReadString(&fifo, 4));

  // Data at 4..5: writable 6..7, then (after wrap) 0..3.
  w = static_cast<char*>(fifo.GetWriteBuffer(&len));
  EXPECT_EQ(2u, len);
  memcpy(w, "gh", 2);
  fifo.ConsumeWriteBuffer(2);
  w = static_cast<char*>(fifo.GetWriteBuffer(&len));
  EXPECT_EQ(4u, len);
  memcpy(w, "ijkl", 4);
  fifo.ConsumeWriteBuffer(4);
  EXPECT_TRUE(log.Take().empty());
  w = static_cast<char*>(fifo.GetWriteBuffer(&len));
  EXPECT_EQ(0u, len);  // full

  // Readable: 4..7 first, then 0..3.
  const char* r = static_cast<const char*>(fifo.GetReadData(&len));
  EXPECT_EQ("efgh", std::string(r, len));
  fifo.ConsumeReadData(len);
  EXPECT_EQ(std::vector<int>({SE_WRITE}), log.Take());  // was full
  r = static_cast<const char*>(fifo.GetReadData(&len));
  EXPECT_EQ("ijkl", std::string(r, len));
  // Consuming more than is held takes only what is there.
  fifo.ConsumeReadData(100);
  fifo.GetReadData(&len);
  EXPECT_EQ(0u, len);
  size_t remaining = 0;
  ASSERT_TRUE(fifo.GetWriteRemaining(&remaining));
  EXPECT_EQ(8u, remaining);
  // Over-committing cannot claim more than the free space.
  fifo.ConsumeWriteBuffer(100);
  ASSERT_TRUE(fifo.GetWriteRemaining(&remaining));
  EXPECT_EQ(0u, remaining);
}

TEST(FifoBufferTest, ZeroSizeBufferOnlyBlocks) {
  FifoBuffer fifo(0, nullptr);
  char buf[4];
  size_t n = 0;
  EXPECT_EQ(SR_BLOCK, fifo.Write("a", 1, &n, nullptr));
  EXPECT_EQ(SR_BLOCK, fifo.Read(buf, sizeof(buf), &n, nullptr));
  EXPECT_NE(nullptr, fifo.GetWriteBuffer(&n));
  EXPECT_EQ(0u, n);
  fifo.GetReadData(&n);
  EXPECT_EQ(0u, n);
}

TEST(FifoBufferTest, OwnerDefaultsToTheCreatingThread) {
  Thread* current = Thread::Current();
  if (!current)
    GTEST_SKIP() << "no Thread object for the test thread";
  EventLog log(current);
  FifoBuffer fifo(4);
  log.Watch(&fifo);
  ASSERT_EQ(SR_SUCCESS, fifo.Write("a", 1, nullptr, nullptr));
  EXPECT_EQ(std::vector<int>({SE_READ}), log.Take());
}

TEST(FifoBufferTest, WriterAndReaderOnDifferentThreads) {
  FifoBuffer fifo(61, nullptr);  // odd size: transfers wrap at every offset
  std::string sent;
  for (int i = 0; sent.size() < 200000; ++i)
    sent += std::to_string(i) + ",";

  std::thread writer([&] {
    size_t pos = 0;
    while (pos < sent.size()) {
      size_t n = 0;
      size_t chunk = std::min<size_t>(sent.size() - pos, 1 + pos % 23);
      if (fifo.Write(sent.data() + pos, chunk, &n, nullptr) == SR_SUCCESS)
        pos += n;
      else
        std::this_thread::yield();
    }
    fifo.Close();
  });
  std::string received;
  char buf[37];
  for (;;) {
    size_t n = 0;
    StreamResult res = fifo.Read(buf, sizeof(buf), &n, nullptr);
    if (res == SR_SUCCESS)
      received.append(buf, n);
    else if (res == SR_EOS)
      break;
    else
      std::this_thread::yield();
  }
  writer.join();
  EXPECT_EQ(sent.size(), received.size());
  EXPECT_TRUE(sent == received);
}

}  // namespace
}  // namespace vesk_base
