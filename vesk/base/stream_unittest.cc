/*
 * Checks the stream helpers, Flow, posted events and the adapter against in-memory fakes.
 * ScriptedStepStream answers each Read or Write from a queue of steps, so a test can force short
 * transfers, blocks and errors at an exact call; once the queue is empty it behaves like a plain
 * stream. RecordingStream adds a call log and a destruction flag to show what an adapter forwards
 * and deletes. Event tests collect signals in a StreamEventLog and run the thread's queue by hand
 * through Drain, so delivery happens at a known point.
 */
#include "vesk/base/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

constexpr int kScriptedError = 42;

// One scripted answer: the result and, for SR_SUCCESS, at most how many bytes
// move in that call.
struct StreamStep {
  StreamResult result;
  // The largest size_t stands for "no limit", so a step written as {SR_SUCCESS} moves as much as
  // the call allows.
  size_t max = static_cast<size_t>(-1);
};

// Reads from |source| and writes into |sink|, answering each call from its
// script; with an empty script reads give what is left (then SR_EOS) and
// writes take everything.
class ScriptedStepStream : public StreamInterface {
 public:
  explicit ScriptedStepStream(std::string data = "") : source(std::move(data)) {}

  StreamState GetState() const override { return SS_OPEN; }

  StreamResult Read(void* buffer, size_t len, size_t* read,
                    int* error) override {
    ++reads;
    // The default is chosen before the script is consulted, and a scripted step replaces it whole.
    // A script can therefore block or fail even when data is left.
    StreamStep step = {source.empty() ? SR_EOS : SR_SUCCESS};
    if (!read_script.empty()) {
      step = read_script.front();
      read_script.pop_front();
    }
    if (step.result == SR_ERROR && error) *error = kScriptedError;
    // Returns before touching the data, so a failing step loses no source bytes and a later read
    // still finds them.
    if (step.result != SR_SUCCESS) return step.result;
    // The smallest of three limits: the caller's room, the step's cap and what is left. With 8
    // bytes of room, a cap of 3 and 10 bytes left, 3 are moved.
    size_t n = std::min({len, step.max, source.size()});
    std::memcpy(buffer, source.data(), n);
    source.erase(0, n);
    if (read) *read = n;
    return SR_SUCCESS;
  }

  StreamResult Write(const void* data, size_t len, size_t* written,
                     int* error) override {
    ++writes;
    StreamStep step = {SR_SUCCESS};
    if (!write_script.empty()) {
      step = write_script.front();
      write_script.pop_front();
    }
    if (step.result == SR_ERROR && error) *error = kScriptedError;
    if (step.result != SR_SUCCESS) return step.result;
    size_t n = std::min(len, step.max);
    sink.append(static_cast<const char*>(data), n);
    if (written) *written = n;
    return SR_SUCCESS;
  }

  void Close() override {}

  // Kept apart from |sink|: what is written here never becomes readable, so each direction can be
  // checked alone.
  std::string source;
  std::string sink;
  std::deque<StreamStep> read_script;
  std::deque<StreamStep> write_script;
  // Calls are counted even when they fail, so a test can tell "not called" from "called without
  // effect".
  int reads = 0;
  int writes = 0;
};

// In "pieces" the three steps move 9 bytes and an unscripted fourth call takes the last 2. In
// "block" 4 bytes go out before the stop, so both the sink and the count must show 4.
TEST(StreamTest, WriteAll) {
  struct Case {
    const char* name;
    std::vector<StreamStep> script;
    StreamResult result;
    std::string sink;
    int error;
  } cases[] = {
      {"pieces", {{SR_SUCCESS, 3}, {SR_SUCCESS, 3}, {SR_SUCCESS, 3}},
       SR_SUCCESS, "hello world", 0},
      {"block", {{SR_SUCCESS, 4}, {SR_BLOCK}}, SR_BLOCK, "hell", 0},
      {"error", {{SR_SUCCESS, 2}, {SR_ERROR}}, SR_ERROR, "he", kScriptedError},
      {"eos", {{SR_EOS}}, SR_EOS, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStepStream s;
    s.write_script.assign(c.script.begin(), c.script.end());
    // Starts at a value no case produces, so a count that was never stored shows up.
    size_t written = 99;
    int error = 0;
    EXPECT_EQ(c.result, s.WriteAll("hello world", 11, &written, &error));
    EXPECT_EQ(c.sink, s.sink);
    EXPECT_EQ(c.sink.size(), written);
    EXPECT_EQ(c.error, error);
  }

  // With no bytes to write the loop is not entered: Write is not called at all, yet the count is
  // still set to 0.
  ScriptedStepStream s;
  size_t written = 99;
  EXPECT_EQ(SR_SUCCESS, s.WriteAll("", 0, &written, nullptr));
  EXPECT_EQ(0u, written);
  EXPECT_EQ(0, s.writes);
  // Both output pointers may be null.
  EXPECT_EQ(SR_SUCCESS, s.WriteAll("ab", 2, nullptr, nullptr));
  EXPECT_EQ("ab", s.sink);
}

// In "fills" the scripted reads give 3 and 3 bytes; the third call has room for 2 only, so "ij"
// stays in the source. In "short source" the result is SR_EOS although 3 bytes arrived.
TEST(StreamTest, ReadAll) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<StreamStep> script;
    StreamResult result;
    std::string got;
  } cases[] = {
      {"fills", "abcdefghij", {{SR_SUCCESS, 3}, {SR_SUCCESS, 3}}, SR_SUCCESS,
       "abcdefgh"},
      {"short source", "abc", {}, SR_EOS, "abc"},
      {"block", "abcdefgh", {{SR_SUCCESS, 2}, {SR_BLOCK}}, SR_BLOCK, "ab"},
      {"error", "abcdefgh", {{SR_ERROR}}, SR_ERROR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStepStream s(c.source);
    s.read_script.assign(c.script.begin(), c.script.end());
    char buffer[8] = {};
    size_t read = 99;
    EXPECT_EQ(c.result, s.ReadAll(buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(c.got.size(), read);
    EXPECT_EQ(c.got, std::string(buffer, read));
  }
}

TEST(StreamTest, ReadLine) {
  ScriptedStepStream s("one\r\n\ntwo");
  // Old contents must be cleared, not appended to.
  std::string line = "stale";
  EXPECT_EQ(SR_SUCCESS, s.ReadLine(&line));
  // Only the line feed is removed; a carriage return before it stays in the line.
  EXPECT_EQ("one\r", line);
  // An empty line is still a line.
  EXPECT_EQ(SR_SUCCESS, s.ReadLine(&line));
  EXPECT_EQ("", line);
  // The last line needs no line feed.
  EXPECT_EQ(SR_SUCCESS, s.ReadLine(&line));
  EXPECT_EQ("two", line);
  // With nothing gathered the end of the stream is no longer hidden.
  EXPECT_EQ(SR_EOS, s.ReadLine(&line));
  EXPECT_EQ("", line);

  ScriptedStepStream blocked("ab\ncd");
  // Blocks on the first byte, so there is no text to return and SR_BLOCK reaches the caller.
  blocked.read_script = {{SR_BLOCK}};
  EXPECT_EQ(SR_BLOCK, blocked.ReadLine(&line));
  EXPECT_EQ("", line);
  // The first step has no cap, but ReadLine asks for one byte at a time, so exactly "a" is read
  // before the error.
  blocked.read_script = {{SR_SUCCESS}, {SR_ERROR}};
  // What was read before the failure is handed out.
  EXPECT_EQ(SR_SUCCESS, blocked.ReadLine(&line));
  EXPECT_EQ("a", line);
  blocked.read_script = {{SR_ERROR}};
  EXPECT_EQ(SR_ERROR, blocked.ReadLine(&line));
  EXPECT_EQ("", line);
}

const char kFlowData[] = "0123456789abcdefghij";  // 20 bytes

TEST(FlowTest, CopiesEverythingThroughASmallBuffer) {
  ScriptedStepStream source(kFlowData);
  // Reads of 1 and 4 bytes leave one free byte in the 6-byte buffer, which the next read fills
  // before anything is written. The 20 bytes then pass in rounds of 6, 6, 6 and 2.
  source.read_script = {{SR_SUCCESS, 1}, {SR_SUCCESS, 4}};
  ScriptedStepStream sink;
  // A short write in the first round: the other 4 bytes must go out before the buffer is filled
  // again.
  sink.write_script = {{SR_SUCCESS, 2}};
  char buffer[6];
  size_t pending = 0;
  EXPECT_EQ(SR_SUCCESS, Flow(&source, buffer, sizeof(buffer), &sink, &pending));
  EXPECT_EQ(kFlowData, sink.sink);
  EXPECT_EQ(0u, pending);

  ScriptedStepStream source2(kFlowData);
  ScriptedStepStream sink2;
  // Without a count pointer the copy starts with an empty buffer.
  EXPECT_EQ(SR_SUCCESS, Flow(&source2, buffer, sizeof(buffer), &sink2));
  EXPECT_EQ(kFlowData, sink2.sink);
}

TEST(FlowTest, BlockingSinkKeepsUnwrittenBytesAndResumes) {
  ScriptedStepStream source(kFlowData);
  ScriptedStepStream sink;
  // Of the first 6 bytes, 4 are written and then the sink blocks, so "45" must be moved to the
  // front of the buffer.
  sink.write_script = {{SR_SUCCESS, 4}, {SR_BLOCK}};
  char buffer[6];
  size_t pending = 0;
  EXPECT_EQ(SR_BLOCK, Flow(&source, buffer, sizeof(buffer), &sink, &pending));
  EXPECT_EQ("0123", sink.sink);
  ASSERT_EQ(2u, pending);
  EXPECT_EQ("45", std::string(buffer, pending));

  // The resumed call first reads "6789" behind the kept "45". Five of these six bytes go out,
  // which leaves only "9" when the error comes.
  sink.write_script = {{SR_SUCCESS, 5}, {SR_ERROR}};
  EXPECT_EQ(SR_ERROR, Flow(&source, buffer, sizeof(buffer), &sink, &pending));
  EXPECT_EQ("012345678", sink.sink);
  ASSERT_EQ(1u, pending);
  EXPECT_EQ('9', buffer[0]);

  // The same buffer and count are passed once more; bytes lost or written twice at either stop
  // would show in the final comparison.
  EXPECT_EQ(SR_SUCCESS, Flow(&source, buffer, sizeof(buffer), &sink, &pending));
  EXPECT_EQ(kFlowData, sink.sink);
  EXPECT_EQ(0u, pending);
}

TEST(FlowTest, BlockingSourceKeepsTheFillPosition) {
  ScriptedStepStream source(kFlowData);
  // Three bytes arrive in an 8-byte buffer before the source blocks. Flow drains only after the
  // buffer is full or the source has ended, so the sink gets nothing yet.
  source.read_script = {{SR_SUCCESS, 3}, {SR_BLOCK}};
  ScriptedStepStream sink;
  char buffer[8];
  size_t pending = 0;
  EXPECT_EQ(SR_BLOCK, Flow(&source, buffer, sizeof(buffer), &sink, &pending));
  EXPECT_EQ(3u, pending);
  EXPECT_EQ("", sink.sink);  // the partial buffer is written next time

  // Fails before any new byte is read, so the count must stay at 3 and not fall back to 0.
  source.read_script = {{SR_ERROR}};
  EXPECT_EQ(SR_ERROR, Flow(&source, buffer, sizeof(buffer), &sink, &pending));
  EXPECT_EQ(3u, pending);

  EXPECT_EQ(SR_SUCCESS, Flow(&source, buffer, sizeof(buffer), &sink, &pending));
  EXPECT_EQ(kFlowData, sink.sink);
  EXPECT_EQ(0u, pending);
}

TEST(FlowTest, PendingBytesAreWrittenWhenTheSourceHasEnded) {
  ScriptedStepStream source;
  ScriptedStepStream sink;
  // Only the first two bytes count as pending; a question mark in the sink would mean that Flow
  // wrote past the count.
  char buffer[4] = {'x', 'y', '?', '?'};
  size_t pending = 2;
  EXPECT_EQ(SR_SUCCESS, Flow(&source, buffer, sizeof(buffer), &sink, &pending));
  EXPECT_EQ("xy", sink.sink);
  EXPECT_EQ(0u, pending);
}

// Stores each signal in order of arrival. The stream pointers are kept for comparison only and are
// not dereferenced.
class StreamEventLog : public sig::has_slots<> {
 public:
  struct Event {
    StreamInterface* stream;
    int events;
    int error;
  };
  void OnEvent(StreamInterface* stream, int events, int error) {
    log.push_back({stream, events, error});
  }
  std::vector<Event> log;
};

// Runs the queue on the calling thread until Get finds no more messages.
void Drain(Thread* thread) {
  Message msg;
  while (thread->Get(&msg, 0)) thread->Dispatch(&msg);
}

TEST(StreamEventTest, PostedEventsArriveWhenTheQueueRuns) {
  Thread owner;
  ScriptedStepStream s;
  StreamEventLog events;
  s.SignalEvent.connect(&events, &StreamEventLog::OnEvent);

  // Flags combined in one post must arrive as one event, not as two.
  s.PostEvent(&owner, SE_READ | SE_WRITE, 7);
  s.PostEvent(&owner, SE_CLOSE, 0);
  // Posting alone must not call the listener.
  EXPECT_TRUE(events.log.empty());
  Drain(&owner);
  ASSERT_EQ(2u, events.log.size());
  EXPECT_EQ(&s, events.log[0].stream);
  EXPECT_EQ(SE_READ | SE_WRITE, events.log[0].events);
  EXPECT_EQ(7, events.log[0].error);
  EXPECT_EQ(SE_CLOSE, events.log[1].events);

  // Other message ids are not events.
  Message other;
  other.handler = &s;
  other.id = 1;
  // Called directly with an id that OnMessage does not handle. It must return before it looks at
  // the payload, as this message was given none.
  s.OnMessage(&other);
  EXPECT_EQ(2u, events.log.size());
}

TEST(StreamEventTest, EventsOfADestroyedStreamAreDropped) {
  Thread owner;
  StreamEventLog events;
  {
    // The inner scope destroys the stream while its event is still queued.
    ScriptedStepStream s;
    s.SignalEvent.connect(&events, &StreamEventLog::OnEvent);
    s.PostEvent(&owner, SE_READ, 0);
  }
  Drain(&owner);  // nothing to deliver, and the payload was freed
  EXPECT_TRUE(events.log.empty());
}

// Answers every query with its own value so that forwarding can be seen.
class RecordingStream : public ScriptedStepStream {
 public:
  // The flag belongs to the test and must outlive this object, whose destructor writes to it.
  explicit RecordingStream(bool* destroyed) : destroyed_(destroyed) {}
  ~RecordingStream() override { *destroyed_ = true; }

  StreamState GetState() const override { return SS_OPENING; }
  void Close() override { calls.push_back("Close"); }
  // Gives a non-null pointer, so a null result from the adapter proves that the call did not reach
  // this stream.
  const void* GetReadData(size_t* len) override {
    *len = 1;
    return "r";
  }
  void* GetWriteBuffer(size_t* len) override {
    *len = sizeof(wbuf);
    return wbuf;
  }
  bool SetPosition(size_t p) override {
    calls.push_back("SetPosition " + std::to_string(p));
    return true;
  }
  // The const queries cannot append to |calls|; distinct numbers show instead which one was
  // reached.
  bool GetPosition(size_t* p) const override { return *p = 11, true; }
  bool GetSize(size_t* p) const override { return *p = 22, true; }
  bool GetAvailable(size_t* p) const override { return *p = 33, true; }
  bool GetWriteRemaining(size_t* p) const override { return *p = 44, true; }
  bool Flush() override {
    calls.push_back("Flush");
    return true;
  }
  bool ReserveSize(size_t size) override {
    calls.push_back("ReserveSize " + std::to_string(size));
    // The base class would return true, so false at the adapter can only have come from here.
    return false;
  }

  std::vector<std::string> calls;
  char wbuf[4];

 private:
  bool* destroyed_;
};

TEST(StreamAdapterTest, ForwardsOperations) {
  // Declared before the adapter, so it still exists when the adapter deletes the inner stream at
  // the end of the test.
  bool destroyed = false;
  RecordingStream* inner = new RecordingStream(&destroyed);
  inner->source = "data";
  StreamAdapterInterface adapter(inner);

  EXPECT_EQ(SS_OPENING, adapter.GetState());
  char buf[8];
  size_t n = 0;
  EXPECT_EQ(SR_SUCCESS, adapter.Read(buf, sizeof(buf), &n, nullptr));
  EXPECT_EQ("data", std::string(buf, n));
  EXPECT_EQ(SR_SUCCESS, adapter.Write("out", 3, &n, nullptr));
  EXPECT_EQ("out", inner->sink);
  // One failing write checks that both the result and the error code come back through the
  // adapter.
  inner->write_script = {{SR_ERROR}};
  int error = 0;
  EXPECT_EQ(SR_ERROR, adapter.Write("x", 1, &n, &error));
  EXPECT_EQ(kScriptedError, error);

  size_t v = 0;
  EXPECT_TRUE(adapter.SetPosition(5));
  EXPECT_TRUE(adapter.GetPosition(&v));
  EXPECT_EQ(11u, v);
  EXPECT_TRUE(adapter.GetSize(&v));
  EXPECT_EQ(22u, v);
  EXPECT_TRUE(adapter.GetAvailable(&v));
  EXPECT_EQ(33u, v);
  EXPECT_TRUE(adapter.GetWriteRemaining(&v));
  EXPECT_EQ(44u, v);
  EXPECT_TRUE(adapter.Flush());
  EXPECT_FALSE(adapter.ReserveSize(9));
  adapter.Close();
  // The order matters too: each call must reach the inner stream once, in the sequence made above.
  std::vector<std::string> expected = {"SetPosition 5", "Flush",
                                       "ReserveSize 9", "Close"};
  EXPECT_EQ(expected, inner->calls);

  // Direct buffer access is not forwarded.
  v = 0;
  EXPECT_EQ(nullptr, adapter.GetReadData(&v));
  EXPECT_EQ(nullptr, adapter.GetWriteBuffer(&v));
  EXPECT_FALSE(destroyed);
}

TEST(StreamAdapterTest, ReemitsEventsAsItself) {
  bool destroyed = false;
  RecordingStream* inner = new RecordingStream(&destroyed);
  StreamAdapterInterface adapter(inner);
  StreamEventLog events;
  adapter.SignalEvent.connect(&events, &StreamEventLog::OnEvent);
  // Raised on the inner stream, while the log listens to the adapter only.
  inner->SignalEvent(inner, SE_READ, 3);
  ASSERT_EQ(1u, events.log.size());
  EXPECT_EQ(&adapter, events.log[0].stream);
  EXPECT_EQ(SE_READ, events.log[0].events);
  EXPECT_EQ(3, events.log[0].error);
}

// Ownership decides whether the adapter's end destroys the inner stream, and Detach overrides
// ownership.
TEST(StreamAdapterTest, OwnershipAndDetach) {
  struct Case {
    const char* name;
    bool owned;
    bool detach;
    bool destroyed_with_adapter;
  } cases[] = {
      {"owned", true, false, true},
      {"not owned", false, false, false},
      {"owned, detached", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool destroyed = false;
    RecordingStream* inner = new RecordingStream(&destroyed);
    StreamEventLog events;
    {
      StreamAdapterInterface adapter(inner, c.owned);
      adapter.SignalEvent.connect(&events, &StreamEventLog::OnEvent);
      if (c.detach) {
        EXPECT_EQ(inner, adapter.Detach());
        // The adapter is still alive here, so an empty log shows that Detach cut the connection,
        // not the destructor.
        inner->SignalEvent(inner, SE_WRITE, 0);
        EXPECT_TRUE(events.log.empty());
      }
    }
    EXPECT_EQ(c.destroyed_with_adapter, destroyed);
    if (!destroyed) {
      // The stream outlives the adapter and can still signal safely.
      inner->SignalEvent(inner, SE_WRITE, 0);
      delete inner;
    }
    EXPECT_TRUE(events.log.empty());
  }
}

}  // namespace
}  // namespace vesk_base
