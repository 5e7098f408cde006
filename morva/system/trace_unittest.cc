/*
 * Checks trace lines from their field layout to file rotation and reference counting. Tests that
 * need exact slot counts build a TestTrace, queue lines straight into it and empty the queue
 * themselves with WriteToFile or Process. Tests of the static Trace facade share its writer
 * thread, so those that inspect lines first wait for a last line "end" or drop the last reference.
 * A Collector copies what the callback gets, and ReadLines loads what reached a file; Message
 * strips the fixed prefix from either. The level filter and the fake clock are process-wide, so
 * the fixture resets both.
 */
#include "morva/system/trace.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/threadlinux.h"
#include "morva/system/tracelinux.h"
#include "platform/clock.h"

namespace morva {
namespace {

// The fixed fields before the message: level 12 + time 22 + module and id 25 + thread id 12 = 71
// characters.
constexpr int kPrefix = 71;

struct Line {
  TraceLevel level;
  std::string bytes;  // exactly |length| bytes as handed to the callback
};

class Collector : public TraceCallback {
 public:
  // In the facade tests this runs on the writer thread while the test thread waits or takes lines,
  // hence the lock.
  void OnTraceLine(TraceLevel level, const char* line, int length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The explicit length keeps the counted zero in the string; building it from the pointer alone
    // would drop that zero and hide a wrong length.
    lines_.push_back({level, std::string(line, static_cast<size_t>(length))});
    cond_.notify_all();
  }
  std::vector<Line> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moving the vector out leaves it empty, so the next Take returns just the lines that arrived
    // in between.
    return std::move(lines_);
  }
  // Waits for a line whose message is |message|.
  bool WaitForMessage(const std::string& message) {
    // Lines that came before the call count too, since the predicate is checked before the first
    // wait. After 10 seconds the result is false, so a lost line fails the test instead of hanging
    // it.
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const Line& l : lines_) {
        // The size is checked first because compare throws when its start lies past the end, as it
        // would for the 31-byte missing-messages line. The appended zero matches the one a normal
        // line carries.
        if (l.bytes.size() > kPrefix &&
            l.bytes.compare(kPrefix, std::string::npos, message + '\0') == 0)
          return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<Line> lines_;
};

// A trace instance without a writer thread: the test decides when the queue
// is emptied.
class TestTrace : public TraceLinux {
 public:
  TestTrace() : TraceLinux(false) {}
  void Line(TraceLevel level, const std::string& msg,
            TraceModule module = kTraceUtility, int32_t id = -1) {
    // Goes to AddImpl directly, so the text is never read as a printf format. The process-wide
    // level filter and the levels the callback wants still apply.
    AddImpl(level, module, id, msg.c_str());
  }
};

// The text after the 71-character prefix (a shorter line is returned whole).
std::string Message(const std::string& line) {
  if (line.size() <= static_cast<size_t>(kPrefix))
    return line;
  std::string m = line.substr(kPrefix);
  // Callback lines end in the counted zero; lines read back from a file do not, so the same helper
  // serves both.
  if (!m.empty() && m.back() == '\0')
    m.pop_back();
  return m;
}

// Whether |line| is one the writer thread traces about itself when it starts
// or stops: it may reach a sink set after the writer was started, whenever
// the thread gets to run, so tests that count lines leave it out.
bool IsWriterThreadLine(const std::string& line) {
  return Message(line).rfind("Thread with", 0) == 0;
}

std::vector<Line> OwnLines(std::vector<Line> lines) {
  // Erasing keeps the remaining lines in their order, which the callers compare.
  std::erase_if(lines,
                [](const Line& l) { return IsWriterThreadLine(l.bytes); });
  return lines;
}

// Tests declare it before their trace, so the trace is destroyed, and its file closed, before the
// folder is removed.
class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/tracetest.XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  // getline drops the line feed, so the blank row that ends a file header comes back as an empty
  // string.
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

// The header takes three rows: the date, the build info and an empty one. The first trace line of
// a file is therefore at index 3. A failed ASSERT here leaves just this helper, not the calling
// test.
void ExpectHeader(const std::vector<std::string>& lines, const std::string& what) {
  ASSERT_GE(lines.size(), 3u) << what;
  EXPECT_EQ(0u, lines[0].rfind("Local Date: ", 0)) << what << ": " << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find(" Local Time: ")) << what;
  EXPECT_EQ(0u, lines[1].rfind("Build info: ", 0)) << what << ": " << lines[1];
  EXPECT_EQ("", lines[2]) << what;
}

class TraceTest : public ::testing::Test {
 protected:
  // Setting the filter beforehand as well makes a test independent of whatever ran earlier in the
  // process.
  void SetUp() override { Trace::SetLevelFilter(kTraceDefault); }
  void TearDown() override {
    Trace::SetLevelFilter(kTraceDefault);
    platform::ClearFakeClock();
  }
};

TEST_F(TraceTest, LevelFieldIsTwelveCharactersOrNothing) {
  const struct {
    TraceLevel level;
    const char* field;
  } cases[] = {
      {kTraceStateInfo, "STATEINFO ; "}, {kTraceWarning, "WARNING   ; "},
      {kTraceError, "ERROR     ; "},     {kTraceCritical, "CRITICAL  ; "},
      {kTraceApiCall, "APICALL   ; "},   {kTraceModuleCall, "MODULECALL; "},
      {kTraceMemory, "MEMORY    ; "},    {kTraceTimer, "TIMER     ; "},
      {kTraceStream, "STREAM    ; "},    {kTraceDebug, "DEBUG     ; "},
      {kTraceDebugInfo, "DEBUGINFO ; "}, {static_cast<TraceLevel>(0x40), ""},
  };
  Trace::SetLevelFilter(kTraceAll);
  for (const auto& c : cases) {
    char buf[kTraceMaxMessageSize];
    // AddLevel does not look at the filter; it returns the characters written without the zero,
    // which is where AddImpl puts the next field.
    EXPECT_EQ(static_cast<int32_t>(strlen(c.field)),
              TraceImpl::AddLevel(buf, c.level));
    EXPECT_STREQ(c.field, buf);
  }
  // An unknown level still gives a line, only without its level field.
  TestTrace trace;
  Collector collector;
  trace.SetTraceCallbackImpl(&collector);
  trace.Line(static_cast<TraceLevel>(0x40), "odd");
  trace.WriteToFile();
  auto lines = collector.Take();
  ASSERT_EQ(1u, lines.size());
  // 71 - 12 + 3 + 1 = 63 bytes: the prefix without its level field, "odd" and the zero. The line
  // then starts with the bracket of the time field.
  EXPECT_EQ(kPrefix - 12 + 3 + 1, static_cast<int>(lines[0].bytes.size()));
  EXPECT_EQ('(', lines[0].bytes[0]);
}

TEST_F(TraceTest, ModuleFieldTable) {
  // The upper 16 bits print as the engine and the lower 16 as the channel: 131077 gives 2 and 5.
  const int32_t engine2channel5 = (2 << 16) + 5;
  const struct {
    TraceModule module;
    int32_t id;
    const char* field;
  } cases[] = {
      {kTraceVoice, -1, "       VOICE:         -1;"},
      {kTraceVoice, engine2channel5, "       VOICE:    2     5;"},
      {kTraceVideo, 0, "       VIDEO:    0     0;"},
      {kTraceUtility, -1, "     UTILITY:         -1;"},
      {kTraceRtpRtcp, (7 << 16) + 65535, "    RTP/RTCP:    7 65535;"},
      {kTraceTransport, -1, "   TRANSPORT:         -1;"},
      {kTraceSrtp, -1, "        SRTP:         -1;"},
      {kTraceAudioCoding, -1, "AUDIO CODING:         -1;"},
      {kTraceAudioMixerServer, -1, " AUDIO MIX/S:         -1;"},
      {kTraceAudioMixerClient, -1, " AUDIO MIX/C:         -1;"},
      {kTraceFile, -1, "        FILE:         -1;"},
      {kTraceAudioProcessing, -1, "  AUDIO PROC:         -1;"},
      {kTraceVideoCoding, -1, "VIDEO CODING:         -1;"},
      {kTraceVideoMixer, -1, "   VIDEO MIX:         -1;"},
      {kTraceAudioDevice, -1, "AUDIO DEVICE:         -1;"},
      {kTraceVideoRenderer, -1, "VIDEO RENDER:         -1;"},
      {kTraceVideoCapture, 12345, "VIDEO CAPTUR:    0 12345;"},
      {kTraceVideoProcessing, -1, "  VIDEO PROC:         -1;"},
      {static_cast<TraceModule>(12), -1, "            :         -1;"},
  };
  for (const auto& c : cases) {
    char buf[kTraceMaxMessageSize];
    // Both forms have the same width: 12 + 1 + 11 + 1 for an id of -1, and 12 + 1 + 5 + 1 + 5 + 1
    // otherwise. The channel 65535 just fills its five characters, and module 12, which has no
    // name, still gets twelve blanks.
    EXPECT_EQ(25, TraceImpl::AddModuleAndId(buf, c.module, c.id)) << c.field;
    EXPECT_STREQ(c.field, buf);
  }
}

TEST_F(TraceTest, WholeLineLayout) {
  TestTrace trace;
  Collector collector;
  trace.SetTraceCallbackImpl(&collector);
  trace.Line(kTraceWarning, "hello 42", kTraceVoice, (2 << 16) + 5);
  trace.WriteToFile();
  auto lines = collector.Take();
  ASSERT_EQ(1u, lines.size());
  const std::string& l = lines[0].bytes;
  EXPECT_EQ(kTraceWarning, lines[0].level);
  ASSERT_EQ(static_cast<size_t>(kPrefix + 8 + 1), l.size()) << "zero counted";
  EXPECT_EQ('\0', l.back());
  EXPECT_EQ("WARNING   ; ", l.substr(0, 12));
  // "(%2u:%2u:%2u:%3u |%5lu) ": blanks, not zeros, pad the numbers.
  const std::string time = l.substr(12, 22);
  unsigned h, m, s, ms;
  unsigned long gap;
  ASSERT_EQ(5, sscanf(time.c_str(), "(%2u:%2u:%2u:%3u |%5lu) ", &h, &m, &s,
                      &ms, &gap))
      << time;
  char rebuilt[32];
  // sscanf skips blanks and would take zeros as well, and it returns 5 even if the closing bracket
  // is wrong. Printing the numbers again and comparing the text pins down the padding and the
  // ending.
  snprintf(rebuilt, sizeof(rebuilt), "(%2u:%2u:%2u:%3u |%5lu) ", h, m, s, ms,
           gap);
  EXPECT_EQ(time, rebuilt);
  EXPECT_LT(h, 24u);
  EXPECT_EQ("       VOICE:    2     5;", l.substr(34, 25));
  char tid[16];
  // The line is formatted on the thread that adds it, so the id is that of the test thread.
  snprintf(tid, sizeof(tid), "%10u; ", CurrentThreadId());
  EXPECT_EQ(tid, l.substr(59, 12));
  EXPECT_EQ("hello 42", Message(l));
}

TEST_F(TraceTest, LongMessagesAreCutToFitTheLineBuffer) {
  Trace::CreateTrace();
  Collector collector;
  ASSERT_EQ(0, Trace::SetTraceCallback(&collector));
  const std::string m300(300, 'x');
  // The text is cut twice: vsnprintf in Add keeps 255 characters, then AddMessage keeps 256 - 71 -
  // 2 = 183.
  Trace::Add(kTraceStateInfo, kTraceUtility, -1, "%s", m300.c_str());
  const char* noFormat = nullptr;
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-security"  // a null format on purpose
#endif
  // Add leaves its message buffer zeroed for a null format, so an empty line of 71 + 1 bytes is
  // queued rather than none.
  Trace::Add(kTraceStateInfo, kTraceUtility, -1, noFormat);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  Trace::Add(kTraceStateInfo, kTraceUtility, -1, "end");
  // Lines are handed out in the order they were queued, so once "end" has arrived the two before
  // it are in the collector.
  ASSERT_TRUE(collector.WaitForMessage("end"));
  // Clearing takes the lock the writer holds while it hands lines out. After it returns, no call
  // into the collector is running or can start, so the collector may go out of scope.
  Trace::SetTraceCallback(nullptr);
  Trace::ReturnTrace();

  auto lines = OwnLines(collector.Take());
  ASSERT_EQ(3u, lines.size());
  // 71 + 183 characters and the zero: with a line feed the line fills 256.
  EXPECT_EQ(255u, lines[0].bytes.size());
  EXPECT_EQ(std::string(183, 'x'), Message(lines[0].bytes));
  EXPECT_EQ(static_cast<size_t>(kPrefix + 1), lines[1].bytes.size());
}

TEST_F(TraceTest, LevelFilter) {
  uint32_t filter = 0;
  EXPECT_EQ(0, Trace::LevelFilter(filter));
  EXPECT_EQ(0x00FFu, filter);

  // Without an instance the filter still works; nothing else does.
  EXPECT_EQ(-1, Trace::SetTraceCallback(nullptr));
  // Without an instance the call returns before it touches the file system, so this path is not
  // created.
  EXPECT_EQ(-1, Trace::SetTraceFile("/tmp/never"));
  Trace::Add(kTraceError, kTraceUtility, -1, "nobody listens");

  Trace::CreateTrace();
  Collector collector;
  ASSERT_EQ(0, Trace::SetTraceCallback(&collector));
  const TraceLevel all[] = {kTraceStateInfo, kTraceWarning, kTraceError,
                            kTraceCritical,  kTraceApiCall, kTraceModuleCall,
                            kTraceMemory,    kTraceTimer,   kTraceStream,
                            kTraceDebug,     kTraceDebugInfo};
  for (TraceLevel level : all)
    Trace::Add(level, kTraceUtility, -1, "level %u", level);
  // The filter is applied when a line is added, not when it is written, so lines of the first
  // round still in the queue are unaffected.
  Trace::SetLevelFilter(kTraceMemory | kTraceStream);
  EXPECT_EQ(0, Trace::LevelFilter(filter));
  EXPECT_EQ(static_cast<uint32_t>(kTraceMemory | kTraceStream), filter);
  for (TraceLevel level : all)
    Trace::Add(level, kTraceUtility, -1, "level %u", level);
  // The end marker has to use a level that passes the new filter, or the wait would time out.
  Trace::Add(kTraceStream, kTraceUtility, -1, "end");
  ASSERT_TRUE(collector.WaitForMessage("end"));
  Trace::SetTraceCallback(nullptr);
  Trace::ReturnTrace();

  std::vector<uint32_t> seen;
  for (const Line& l : collector.Take()) {
    const std::string m = Message(l.bytes);
    // Leaves out "end" and the writer thread's own lines.
    if (m.rfind("level ", 0) == 0)
      seen.push_back(l.level);
  }
  // The first round passes the six levels inside 0x00FF, and the second passes just memory and
  // stream.
  const std::vector<uint32_t> expected = {
      kTraceStateInfo, kTraceWarning, kTraceError, kTraceCritical,
      kTraceApiCall,   kTraceModuleCall, kTraceMemory, kTraceStream};
  EXPECT_EQ(expected, seen);
}

TEST_F(TraceTest, GapsBetweenLinesFollowTheTickCount) {
  TestTrace trace;
  Collector collector;
  trace.SetTraceCallbackImpl(&collector);
  // A fixed tick makes the gaps exact; with the real clock they would depend on scheduling.
  platform::SetFakeClockMs(5000000);
  trace.Line(kTraceApiCall, "api 1");
  trace.Line(kTraceStateInfo, "other 1");
  platform::AdvanceFakeClockMs(15);
  trace.Line(kTraceStateInfo, "other 2");
  platform::AdvanceFakeClockMs(25);
  trace.Line(kTraceApiCall, "api 2");
  platform::AdvanceFakeClockMs(150000);
  trace.Line(kTraceApiCall, "api 3");
  // The previous non-API line was at 5000015. 16 minus that, in 32 unsigned bits, is 4289967297,
  // far above the limit, so the gap is 0.
  platform::SetFakeClockMs(0x10);
  trace.Line(kTraceStateInfo, "tick went backwards");
  trace.WriteToFile();

  std::vector<unsigned long> gaps;
  for (const Line& l : collector.Take()) {
    unsigned long gap = 0;
    // The gap starts 15 characters into the time field, after the 12 of the level field.
    ASSERT_EQ(1, sscanf(l.bytes.c_str() + 12 + 15, "%5lu", &gap));
    gaps.push_back(gap);
  }
  ASSERT_EQ(6u, gaps.size());
  // The first two gaps are not checked, as this test adds no earlier line of their kind to measure
  // from. "api 2" skips the non-API lines between: 15 + 25 = 40.
  EXPECT_EQ(15u, gaps[2]) << "from the previous non-API line";
  EXPECT_EQ(40u, gaps[3]) << "from the previous API line";
  EXPECT_EQ(99999u, gaps[4]) << "capped";
  EXPECT_EQ(0u, gaps[5]) << "a difference above 0x0FFFFFFF is no gap";
}

TEST_F(TraceTest, FullBankWithASinkKeepsTheOldestAndMarksTheGap) {
  TestTrace trace;
  Collector collector;
  trace.SetTraceCallbackImpl(&collector);
  for (int i = 0; i < 8100; ++i)
    trace.Line(kTraceStateInfo, "line " + std::to_string(i));
  trace.WriteToFile();
  auto lines = collector.Take();
  ASSERT_EQ(8000u, lines.size());
  EXPECT_EQ("line 0", Message(lines[0].bytes));
  EXPECT_EQ("line 7998", Message(lines[7998].bytes));
  EXPECT_EQ("WARNING MISSING TRACE MESSAGES\n", lines[7999].bytes)
      << "31 bytes, no zero counted";
  EXPECT_EQ(kTraceWarning, lines[7999].level);

  // Once emptied, new lines go through again.
  trace.Line(kTraceStateInfo, "after");
  trace.WriteToFile();
  lines = collector.Take();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("after", Message(lines[0].bytes));
}

TEST_F(TraceTest, WithoutASinkTheNewestLinesWaitForAFile) {
  TempDir dir;
  TestTrace trace;
  for (int i = 0; i < 10000; ++i)
    trace.Line(kTraceStateInfo, "line " + std::to_string(i));
  // Adding lines has signalled the event, so Process does not time out, but with neither file nor
  // callback it skips WriteToFile.
  trace.Process();  // a writer pass without a sink leaves the lines queued
  const std::string path = dir.File("kept.txt");
  ASSERT_EQ(0, trace.SetTraceFileImpl(path.c_str(), false));
  trace.Line(kTraceStateInfo, "first with a file");
  // The line just added signals the event again; without a signal Process would wait a second and
  // merely flush, leaving the queue unwritten.
  trace.Process();
  // Closing flushes the file, so it can be read while the trace still exists.
  trace.SetTraceFileImpl(nullptr, false);

  auto lines = ReadLines(path);
  ExpectHeader(lines, "kept");
  std::vector<std::string> messages;
  for (size_t i = 3; i < lines.size(); ++i)
    messages.push_back(Message(lines[i]));
  // The bank overflowed twice; each time its newest quarter stayed.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ("first with a file", messages.back());
  EXPECT_EQ("line 9999", messages[messages.size() - 2]);
  for (const std::string& m : messages)
    EXPECT_NE("line 0", m);
  // 7999 lines filled the bank and the warning took its last slot; line 7999
  // compacted it to its newest quarter (lines 6000-7998 and the warning), and
  // the 2001 lines after that follow.
  ASSERT_EQ(2000u + 2001u + 1u, messages.size());
  EXPECT_EQ("line 6000", messages[0]);
  EXPECT_EQ("WARNING MISSING TRACE MESSAGES", messages[1999]);
  EXPECT_EQ("line 7999", messages[2000]);
}

// A receiver that does something with some levels only.
class PickyCollector : public Collector {
 public:
  uint32_t LevelsWanted() const override { return wanted_.load(); }
  // The trace works from a stored copy of this answer, so changing it has no effect until the
  // callback is asked again.
  std::atomic<uint32_t> wanted_{kTraceWarning | kTraceError};
};

std::vector<std::string> Messages(const std::vector<Line>& lines) {
  std::vector<std::string> messages;
  for (const Line& l : lines)
    messages.push_back(Message(l.bytes));
  return messages;
}

TEST_F(TraceTest, LinesNoReceiverWantsAreNeitherFormattedNorQueued) {
  TempDir dir;
  TestTrace trace;
  PickyCollector collector;
  trace.SetTraceCallbackImpl(&collector);
  // Passes debug info, warning, error and critical. The debug info lines below therefore pass the
  // filter and are refused by the callback's levels alone, while the state info line fails the
  // filter.
  Trace::SetLevelFilter(0x100E);
  // Unwanted lines take no slot: 9000 of them overflow no bank.
  for (int i = 0; i < 9000; ++i)
    trace.Line(kTraceDebugInfo, "unwanted " + std::to_string(i));
  trace.Line(kTraceWarning, "warning");
  trace.Line(kTraceStateInfo, "filtered out");
  trace.WriteToFile();
  EXPECT_EQ(std::vector<std::string>{"warning"}, Messages(collector.Take()));

  // A file takes every line the filter passes, and the callback with it.
  const std::string path = dir.File("all.txt");
  ASSERT_EQ(0, trace.SetTraceFileImpl(path.c_str(), false));
  trace.Line(kTraceDebugInfo, "to the file");
  trace.Line(kTraceError, "error");
  trace.WriteToFile();
  trace.SetTraceFileImpl(nullptr, false);
  const std::vector<std::string> both = {"to the file", "error"};
  // With a file open the callback also gets "to the file", a level it did not ask for: wanted
  // levels are checked before queuing, not at delivery.
  EXPECT_EQ(both, Messages(collector.Take()));
  auto lines = ReadLines(path);
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("to the file", Message(lines[3]));

  // A new answer counts once the callback is asked again.
  collector.wanted_ = kTraceDebugInfo;
  // The stored levels still say warning and error, and the file is closed, so this line is
  // dropped.
  trace.Line(kTraceDebugInfo, "before asking");
  // Called by hand because Trace::SetLevelFilter refreshes the facade's shared instance, and this
  // trace is not that one.
  trace.RefreshCallbackLevels();
  trace.Line(kTraceDebugInfo, "after asking");
  trace.Line(kTraceWarning, "no longer wanted");
  trace.WriteToFile();
  EXPECT_EQ(std::vector<std::string>{"after asking"}, Messages(collector.Take()));

  // Without a callback lines wait for a reader again, whatever the last one
  // wanted.
  trace.SetTraceCallbackImpl(nullptr);
  // Clearing the callback set the stored levels back to all, so the line is queued and stays until
  // a receiver is set.
  trace.Line(kTraceWarning, "kept");
  trace.SetTraceCallbackImpl(&collector);
  collector.wanted_ = kTraceAll;
  trace.RefreshCallbackLevels();
  trace.WriteToFile();
  EXPECT_EQ(std::vector<std::string>{"kept"}, Messages(collector.Take()));
}

TEST_F(TraceTest, SettingTheFilterAsksTheCallbackAgain) {
  Trace::CreateTrace();
  PickyCollector collector;
  ASSERT_EQ(0, Trace::SetTraceCallback(&collector));
  Trace::SetLevelFilter(0x100E);
  Trace::Add(kTraceDebugInfo, kTraceUtility, -1, "unwanted");
  collector.wanted_ = kTraceDebugInfo | kTraceWarning;
  Trace::Add(kTraceDebugInfo, kTraceUtility, -1, "not asked yet");
  // The mask is the same as before; it is the call itself that makes the trace ask the callback
  // again.
  Trace::SetLevelFilter(0x100E);
  Trace::Add(kTraceDebugInfo, kTraceUtility, -1, "wanted");
  Trace::Add(kTraceWarning, kTraceUtility, -1, "end");
  ASSERT_TRUE(collector.WaitForMessage("end"));
  Trace::SetTraceCallback(nullptr);
  Trace::ReturnTrace();
  const std::vector<std::string> expected = {"wanted", "end"};
  EXPECT_EQ(expected, Messages(OwnLines(collector.Take())));
}

TEST_F(TraceTest, CounterFileNames) {
  const struct {
    const char* name;
    const char* first;
    const char* second;
  } cases[] = {
      {"log.txt", "log_1.txt", "log_2.txt"},
      {"log", "log_1", "log_2"},
      {".hidden", ".hidden_1", ".hidden_2"},
      {"my_trace.log", "my_trace_1.log", "my_trace_2.log"},
      {"a.b.c", "a.b_1.c", "a.b_2.c"},
      // A dot in a folder name is not an extension.
      {"/tmp/run.d/trace", "/tmp/run.d/trace_1", "/tmp/run.d/trace_2"},
      {"/tmp/run.d/trace.txt", "/tmp/run.d/trace_1.txt",
       "/tmp/run.d/trace_2.txt"},
  };
  for (const auto& c : cases) {
    char first[kTraceMaxFileNameSize];
    char second[kTraceMaxFileNameSize];
    char third[kTraceMaxFileNameSize];
    // The name is split at the last dot of the last path component. A dot that opens the
    // component, as in ".hidden", starts no extension, so the counter goes to the end.
    ASSERT_TRUE(TraceImpl::CreateFileName(c.name, first, 1)) << c.name;
    EXPECT_STREQ(c.first, first);
    // Works on the name that already has a counter and replaces what follows its last underscore,
    // so "my_trace_1.log" keeps "my_trace".
    ASSERT_TRUE(TraceImpl::UpdateFileName(first, second, 2)) << c.name;
    EXPECT_STREQ(c.second, second);
    ASSERT_TRUE(TraceImpl::UpdateFileName(second, third, 10)) << c.name;
    // Swaps the one digit after the last "_2" for "10", to cover a counter that grows in length.
    EXPECT_EQ(std::string(c.second).replace(
                  std::string(c.second).rfind("_2") + 1, 1, "10"),
              third);
  }
  // With "_1" added the name has exactly kTraceMaxFileNameSize characters, which leaves no room
  // for the zero, so it is refused.
  const std::string tooLong(kTraceMaxFileNameSize - 2, 'n');
  char out[kTraceMaxFileNameSize];
  EXPECT_FALSE(TraceImpl::CreateFileName(tooLong.c_str(), out, 1));
}

// Writes |count| lines through the queue in bank-sized portions.
void WriteLines(TestTrace& trace, int count, const std::string& tag) {
  for (int i = 0; i < count; ++i) {
    trace.Line(kTraceStateInfo, tag + std::to_string(i));
    // 7000 lines stay below the 7999 at which the missing-messages warning is added, so no line is
    // lost or added. For 100100 lines this writes 14 portions, and the last call writes the
    // remaining 2100.
    if (i % 7000 == 6999)
      trace.WriteToFile();
  }
  trace.WriteToFile();
}

TEST_F(TraceTest, RotationWithCounterStartsTheNextFileWithAHeader) {
  TempDir dir;
  TestTrace trace;
  ASSERT_EQ(0, trace.SetTraceFileImpl(dir.File("log.txt").c_str(), true));
  WriteLines(trace, 100100, "n");
  trace.SetTraceFileImpl(nullptr, false);

  EXPECT_FALSE(std::filesystem::exists(dir.File("log.txt")));
  const auto first = ReadLines(dir.File("log_1.txt"));
  const auto second = ReadLines(dir.File("log_2.txt"));
  ExpectHeader(first, "log_1");
  ExpectHeader(second, "log_2");
  // 100,001 rows in the first file, header included.
  EXPECT_EQ(100001u, first.size());
  // Three header rows and the lines n0 to n99997 make 100,001. The row limit is checked before a
  // line is written, so n99998 is the first to go to the next file.
  EXPECT_EQ("n99997", Message(first.back()));
  EXPECT_EQ("n99998", Message(second[3]));
  EXPECT_EQ("n100099", Message(second.back()));
}

TEST_F(TraceTest, RotationWithoutCounterRewritesTheFileFromItsStart) {
  TempDir dir;
  TestTrace trace;
  const std::string path = dir.File("same.txt");
  // Without a counter the file is closed and reopened under its own name, which truncates it. The
  // 102 lines n99998 to n100099 follow the new header.
  ASSERT_EQ(0, trace.SetTraceFileImpl(path.c_str(), false));
  WriteLines(trace, 100100, "n");
  trace.SetTraceFileImpl(nullptr, false);

  const auto lines = ReadLines(path);
  ExpectHeader(lines, "rewritten");
  // Only the second pass is left: no stale rows of the first one.
  ASSERT_EQ(3u + 102u, lines.size());
  EXPECT_EQ("n99998", Message(lines[3]));
  EXPECT_EQ("n100099", Message(lines.back()));
}

TEST_F(TraceTest, FileThatCannotBeOpened) {
  TestTrace trace;
  EXPECT_EQ(-1, trace.SetTraceFileImpl("/nonexistent-dir/x/trace.txt", false));
  EXPECT_EQ(-1, trace.SetTraceFileImpl("/nonexistent-dir/x/trace.txt", true));
  // Closing when no file is open is not an error.
  EXPECT_EQ(0, trace.SetTraceFileImpl(nullptr, false));
}

// Through the facade with the writer thread: the callback and the file get
// the same lines from several threads, each thread's lines in order.
TEST_F(TraceTest, CallbackAndFileReceiveTheSameLines) {
  TempDir dir;
  const std::string path = dir.File("both.txt");
  Collector collector;
  Trace::CreateTrace();
  ASSERT_EQ(0, Trace::SetTraceFile(path.c_str()));
  ASSERT_EQ(0, Trace::SetTraceCallback(&collector));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // The 2000 lines fit in one bank of 8000, so none is dropped even if the writer does not run
      // until the end.
      for (int i = 0; i < 500; ++i)
        Trace::Add(kTraceStateInfo, kTraceVoice, (t << 16) + i, "t%d n%d", t, i);
    });
  }
  for (auto& th : threads)
    th.join();
  // All threads are joined first, so nothing is added during shutdown. The destructor waits for
  // the writer and closes the file before the comparison below.
  Trace::ReturnTrace();  // the last reference writes what is left

  std::vector<std::string> fromCallback;
  for (const Line& l : OwnLines(collector.Take())) {
    // The callback runs before the writer replaces the zero in the shared buffer, so the copy
    // still ends in a zero.
    std::string text = l.bytes;
    text.pop_back();  // the zero becomes the file's line feed
    fromCallback.push_back(text);
  }
  auto lines = ReadLines(path);
  ExpectHeader(lines, "both");
  lines.erase(lines.begin(), lines.begin() + 3);
  std::erase_if(lines, IsWriterThreadLine);
  EXPECT_EQ(fromCallback, lines);
  EXPECT_EQ(2000u, lines.size()) << "no line was lost";
  std::vector<int> next(4, 0);
  for (const std::string& l : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(2, sscanf(Message(l).c_str(), "t%d n%d", &t, &i)) << l;
    // Threads may interleave freely, but each one's numbers must rise from 0 without a gap.
    EXPECT_EQ(next[t]++, i);
  }
}

TEST_F(TraceTest, ReferencesFromManyThreadsShareOneInstance) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      ++ready;
      // Holds the threads until all eight run, so that first and last references really race.
      while (ready.load() < 8) {
      }
      for (int round = 0; round < 5; ++round) {
        Trace::CreateTrace();
        // While a thread holds its own reference the instance must exist, whatever the other
        // threads release.
        if (Trace::SetTraceCallback(nullptr) != 0)
          ++failures;
        Trace::Add(kTraceStateInfo, kTraceUtility, -1, "round %d", round);
        Trace::ReturnTrace();
      }
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(-1, Trace::SetTraceCallback(nullptr)) << "the last one destroyed it";
  Trace::ReturnTrace();  // an unbalanced return does nothing
  Trace::CreateTrace();
  // Had the extra return lowered the count to -1, CreateTrace would have raised it just to 0, and
  // this call would give -1.
  EXPECT_EQ(0, Trace::SetTraceCallback(nullptr));
  Trace::ReturnTrace();
}

}  // namespace
}  // namespace morva
