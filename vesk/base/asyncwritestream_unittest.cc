/*
 * Tests that writes are accepted at once, reach the underlying stream later in order, and that the
 * first real failure is kept. A ProbeStream stands at the bottom and notes bytes, calling threads,
 * flush and close in a ProbeRecord that the test reads afterwards. Tests using the running writer_
 * thread must synchronize, by Sync, Flush or Close, before reading the record. Those using an idle
 * thread deliver its queued messages by hand, which fixes the order of events exactly.
 */
#include "vesk/base/asyncwritestream.h"

#include <cerrno>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

// What a ProbeStream saw; outlives the stream, which AsyncWriteStream owns.
struct ProbeRecord {
  std::string data;
  // One entry per Write call, failed ones included, so its size counts the calls that reached the
  // stream.
  std::vector<std::thread::id> writers;
  bool closed = false;
  bool flushed = false;
};

// An open stream that records its writes and can be told to fail after a
// number of bytes (a full disk).
class ProbeStream : public StreamInterface {
 public:
  explicit ProbeStream(ProbeRecord* record, size_t fail_after = SIZE_MAX,
                       int fail_error = ENOSPC)
      : record_(record), fail_after_(fail_after), fail_error_(fail_error) {}

  StreamState GetState() const override { return SS_OPEN; }
  StreamResult Read(void*, size_t, size_t*, int*) override { return SR_EOS; }
  StreamResult Write(const void* data, size_t len, size_t* written,
                     int* error) override {
    record_->writers.push_back(std::this_thread::get_id());
    // The min keeps the unsigned subtraction from wrapping. With a limit of 5 and nothing stored,
    // room is 5 and a 10-byte write stores 5 and succeeds; the next call finds room 0 and fails.
    size_t room = fail_after_ - std::min(fail_after_, record_->data.size());
    if (room == 0) {
      if (error)
        *error = fail_error_;
      return SR_ERROR;
    }
    len = std::min(len, room);
    record_->data.append(static_cast<const char*>(data), len);
    if (written)
      *written = len;
    return SR_SUCCESS;
  }
  void Close() override { record_->closed = true; }
  bool Flush() override {
    record_->flushed = true;
    return true;
  }
  bool GetPosition(size_t* position) const override {
    *position = record_->data.size();
    return true;
  }

 private:
  ProbeRecord* record_;
  size_t fail_after_;
  int fail_error_;
};

// Posts a marker to |thread| and waits until it is delivered: every message
// posted to the thread before it has then been handled.
void Sync(Thread* thread) {
  // The marker lives on this stack, so the wait below must not be skipped. On a thread that isn't
  // running, it would never return.
  struct Marker : MessageHandler {
    void OnMessage(Message*) override { done.set_value(); }
    std::promise<void> done;
  } marker;
  std::future<void> done = marker.done.get_future();
  thread->Post(&marker);
  done.wait();
}

class AsyncWriteStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(writer_.Start()); }
  // Runs after the test body, so streams declared there are already destroyed when the thread
  // stops.
  void TearDown() override {
    writer_.Stop();
  }
  Thread writer_;
};

TEST_F(AsyncWriteStreamTest, WritesHappenOnTheWriteThreadInOrder) {
  ProbeRecord record;
  AsyncWriteStream stream(new ProbeStream(&record), &writer_);
  EXPECT_EQ(SS_OPEN, stream.GetState());
  std::string expect;
  for (int i = 0; i < 200; ++i) {
    std::string line = "line " + std::to_string(i) + "\n";
    size_t written = 0;
    ASSERT_EQ(SR_SUCCESS,
              stream.Write(line.data(), line.size(), &written, nullptr));
    EXPECT_EQ(line.size(), written);
    expect += line;
    if (i % 50 == 0) {
      ASSERT_TRUE(stream.Flush());  // drains on this thread, in order
    }
  }
  // GetPosition doesn't drain the buffer, and record.data is read without a lock, so the last
  // queued write has to be finished first.
  Sync(&writer_);
  size_t position = 0;
  ASSERT_TRUE(stream.GetPosition(&position));
  EXPECT_EQ(expect.size(), position);
  EXPECT_EQ(expect, record.data);
  EXPECT_EQ(SR_SUCCESS, stream.GetWriteResult(nullptr));
  bool saw_writer = false;
  for (std::thread::id id : record.writers)
    saw_writer |= id != std::this_thread::get_id();
  EXPECT_TRUE(saw_writer);
}

TEST_F(AsyncWriteStreamTest, ManyWritersKeepTheirOwnOrder) {
  ProbeRecord record;
  constexpr int kThreads = 4, kLines = 300;
  {
    AsyncWriteStream stream(new ProbeStream(&record), &writer_);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&stream, t] {
        for (int i = 0; i < kLines; ++i) {
          std::string line = std::to_string(t) + ":" + std::to_string(i) + "\n";
          stream.Write(line.data(), line.size(), nullptr, nullptr);
          // Flushes at 99, 199 and 299 make the callers compete with the write thread for the
          // pending bytes.
          if (i % 100 == 99)
            stream.Flush();
        }
      });
    }
    for (std::thread& th : threads)
      th.join();
    stream.Close();
    EXPECT_TRUE(record.closed);
  }
  // The next line number expected from each thread. Lines of different threads may interleave, but
  // each Write is appended under one lock, so a line is never split and each thread's numbers rise
  // by one.
  std::vector<int> next(kThreads, 0);
  size_t start = 0;
  int lines = 0;
  while (start < record.data.size()) {
    size_t end = record.data.find('\n', start);
    ASSERT_NE(std::string::npos, end);
    std::string line = record.data.substr(start, end - start);
    size_t colon = line.find(':');
    ASSERT_NE(std::string::npos, colon) << line;
    int t = std::stoi(line.substr(0, colon));
    int i = std::stoi(line.substr(colon + 1));
    ASSERT_EQ(next[t], i) << "thread " << t;
    ++next[t];
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(kThreads * kLines, lines);
}

TEST_F(AsyncWriteStreamTest, FirstWriteErrorIsReportedNotSwallowed) {
  ProbeRecord record;
  // Room for 5 of the 10 bytes. Whether the write thread or Flush does the real write, the same
  // error is kept.
  AsyncWriteStream stream(new ProbeStream(&record, 5, ENOSPC), &writer_);
  size_t written = 0;
  // Accepted at once: the failure happens later, on a real write.
  ASSERT_EQ(SR_SUCCESS, stream.Write("0123456789", 10, &written, nullptr));
  EXPECT_EQ(10u, written);
  EXPECT_FALSE(stream.Flush());
  int error = 0;
  EXPECT_EQ(SR_ERROR, stream.GetWriteResult(&error));
  EXPECT_EQ(ENOSPC, error);
  EXPECT_EQ("01234", record.data);
  // Flush returns on the kept error before it reaches the underlying stream's own flush.
  EXPECT_FALSE(record.flushed);

  // Later writes fail with the kept error instead of vanishing.
  error = 0;
  EXPECT_EQ(SR_ERROR, stream.Write("more", 4, &written, &error));
  EXPECT_EQ(ENOSPC, error);
  stream.Close();
  EXPECT_EQ(SR_ERROR, stream.GetWriteResult(&error));
  EXPECT_EQ(ENOSPC, error);
  EXPECT_EQ("01234", record.data);
}

TEST_F(AsyncWriteStreamTest, ErrorOnTheWriteThreadIsKept) {
  ProbeRecord record;
  // A limit of 0 makes the first real write fail with nothing stored. Sync, not Flush, waits for
  // it, so the failure happens on the write thread.
  AsyncWriteStream stream(new ProbeStream(&record, 0, EIO), &writer_);
  ASSERT_EQ(SR_SUCCESS, stream.Write("x", 1, nullptr, nullptr));
  Sync(&writer_);
  int error = 0;
  EXPECT_EQ(SR_ERROR, stream.GetWriteResult(&error));
  EXPECT_EQ(EIO, error);
  EXPECT_FALSE(stream.Flush());
}

TEST_F(AsyncWriteStreamTest, CloseDrainsAndEndsTheStream) {
  ProbeRecord record;
  Thread idle;  // never started: nothing is written unless we drain
  AsyncWriteStream stream(new ProbeStream(&record), &idle);
  ASSERT_EQ(SR_SUCCESS, stream.Write("pending", 7, nullptr, nullptr));
  EXPECT_EQ("", record.data);
  stream.Close();
  EXPECT_EQ("pending", record.data);
  EXPECT_TRUE(record.closed);
  EXPECT_EQ(SS_CLOSED, stream.GetState());
  EXPECT_EQ(SR_ERROR, stream.Write("late", 4, nullptr, nullptr));
  EXPECT_FALSE(stream.Flush());
  // The write message still queued finds nothing left to write.
  Message msg;
  // A timeout of 0 only takes what is already queued. The handler finds the buffer empty and
  // returns before calling the stream, so writers stays at 1.
  while (idle.Get(&msg, 0))
    idle.Dispatch(&msg);
  EXPECT_EQ("pending", record.data);
  EXPECT_EQ(1u, record.writers.size());
}

TEST_F(AsyncWriteStreamTest, DestructionDrainsOnTheCallersThread) {
  ProbeRecord record;
  Thread idle;
  {
    AsyncWriteStream stream(new ProbeStream(&record), &idle);
    ASSERT_EQ(SR_SUCCESS, stream.Write("ab", 2, nullptr, nullptr));
    // The buffer already holds "ab", so this write posts no second message and both go out as one
    // batch.
    ASSERT_EQ(SR_SUCCESS, stream.Write("cd", 2, nullptr, nullptr));
  }
  EXPECT_EQ("abcd", record.data);
  ASSERT_EQ(1u, record.writers.size());  // one batch
  EXPECT_EQ(std::this_thread::get_id(), record.writers[0]);
  Message msg;
  // The queued message still holds the shared link, whose stream pointer the destructor set to
  // null, so delivery does nothing.
  while (idle.Get(&msg, 0))
    idle.Dispatch(&msg);
  EXPECT_EQ(1u, record.writers.size());
}

// The write thread may already have taken a write message out of its queue
// when another thread destroys the stream; delivering it afterwards must not
// touch the dead stream (the sanitizer would tell).
TEST_F(AsyncWriteStreamTest, MessageInFlightOutlivesTheStream) {
  ProbeRecord record;
  Thread idle;
  // Allocated by hand so that it can be deleted between taking the message and dispatching it.
  auto* stream = new AsyncWriteStream(new ProbeStream(&record), &idle);
  ASSERT_EQ(SR_SUCCESS, stream->Write("abc", 3, nullptr, nullptr));
  Message msg;
  ASSERT_TRUE(idle.Get(&msg, 0));
  delete stream;
  EXPECT_EQ("abc", record.data);
  idle.Dispatch(&msg);
  EXPECT_EQ(1u, record.writers.size());
}

TEST_F(AsyncWriteStreamTest, WithoutAStreamItIsClosed) {
  // A null stream starts out closed: Write and Flush are refused by the state, GetPosition and
  // Read by their own null checks, and Close returns at once.
  AsyncWriteStream stream(nullptr, &writer_);
  EXPECT_EQ(SS_CLOSED, stream.GetState());
  EXPECT_EQ(SR_ERROR, stream.Write("x", 1, nullptr, nullptr));
  EXPECT_FALSE(stream.Flush());
  size_t position = 0;
  EXPECT_FALSE(stream.GetPosition(&position));
  char buf[2];
  EXPECT_EQ(SR_EOS, stream.Read(buf, sizeof(buf), nullptr, nullptr));
  stream.Close();
}

}  // namespace
}  // namespace vesk_base
