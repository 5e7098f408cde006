/*
 * Drives the logging through its macros and static LogMessage calls and compares the text that
 * comes out. In most tests a CaptureStream is registered with a minimum severity; a statement at
 * or above that minimum is formatted and handed to its Write, and the test reads back text or
 * Lines(). The output settings are shared by the whole process, so LoggingTest switches them off
 * before and after its tests and takes back the streams it registered. A fake platform clock makes
 * timestamps and slow writes repeatable, and cases that abort or need the start-up settings run in
 * a child process.
 */
#include "vesk/base/logging.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/threads.h"
#include "vesk/base/stream.h"

// The statement must work from any namespace.
namespace logtest {
// Sits outside vesk_base so that LOG_F has to compile without help from that namespace;
// FunctionNamePrefix calls Run(3) and expects the line "logtest::Widget::Run: 3".
struct Widget {
  int Run(int n) const {
    LOG_F(LS_INFO) << n;
    return n;
  }
};
}  // namespace logtest

namespace vesk_base {
namespace {

// Collects every line written to it; can advance the fake clock or run a
// hook while it writes.
class CaptureStream : public StreamInterface {
 public:
  StreamState GetState() const override { return SS_OPEN; }
  StreamResult Read(void*, size_t, size_t*, int*) override { return SR_EOS; }
  StreamResult Write(const void* data, size_t len, size_t* written,
                     int*) override {
    // The line is stored before the clock moves or the hook runs, so anything logged from the hook
    // lands after it. The nested logging test depends on that order.
    text.append(static_cast<const char*>(data), len);
    ++writes;
    if (advance_ms != 0) platform::AdvanceFakeClockMs(advance_ms);
    if (on_write) on_write();
    if (written) *written = len;
    return SR_SUCCESS;
  }
  void Close() override {}

  // Splits at newlines and drops them. Text ending in a newline yields no extra empty entry, and a
  // last line without one is still returned, so tests that care about the final newline compare
  // text instead.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string text;
  int writes = 0;
  int advance_ms = 0;
  std::function<void()> on_write;
};

std::string Hex(uint32_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

// Every test starts with all outputs off and leaves them that way.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  // Calls RemoveLogToStream once for each Add still on record. A test that took an entry out
  // directly leaves one call too many, which has no effect, as MinimumFollowsOutputs checks for
  // unregistered streams.
  void TearDown() override {
    for (StreamInterface* s : added_) LogMessage::RemoveLogToStream(s);
    Reset();
    platform::ClearFakeClock();
  }
  static void Reset() {
    LogMessage::LogToDebug(kLogSeverityNone);
    LogMessage::LogThreads(false);
    LogMessage::LogTimestamps(false);
  }
  void Add(StreamInterface* s, int min_sev) {
    LogMessage::AddLogToStream(s, min_sev);
    added_.push_back(s);
  }
  // Drops one record to match the one entry that RemoveLogToStream takes out. The loop must stop
  // after the erase, because the iterator is then invalid.
  void Remove(StreamInterface* s) {
    LogMessage::RemoveLogToStream(s);
    for (auto it = added_.begin(); it != added_.end(); ++it) {
      if (*it == s) {
        added_.erase(it);
        break;
      }
    }
  }

  // Holds one element per Add, repeated if a stream is added twice. The streams belong to the
  // tests and are not deleted here.
  std::vector<StreamInterface*> added_;
};

int g_evaluated = 0;
// Serves as a log operand: the counter shows whether a statement evaluated what is streamed into
// it.
int Touch() { return ++g_evaluated; }

TEST(LoggingInitialTest, NothingIsWrittenBeforeConfiguration) {
  // A fresh process, so the values are the ones the process starts with.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // The threadsafe style starts the test binary again for the child, whereas a plain fork would
  // inherit whatever settings earlier tests left. LoggingTest is not used as the fixture because
  // its SetUp would overwrite the values being checked.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 0 needs both severities at none and no operand evaluated. The pattern ^$ further
  // requires that nothing reached standard error.
  EXPECT_EXIT(
      {
        bool ok = LogMessage::GetMinLogSeverity() == kLogSeverityNone &&
                  LogMessage::GetLogToDebug() == kLogSeverityNone;
        LOG(LS_ERROR) << "must not appear " << Touch();
        LOG_ERR_EX(LS_ERROR, 10054) << "nor this " << Touch();
        std::_Exit(ok && g_evaluated == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
  GTEST_FLAG_SET(death_test_style, style);
}

// With the minimum at warning, the two lower statements must skip their operands altogether, so
// g_evaluated stays 0; the warning then runs Touch once and causes one Write.
TEST_F(LoggingTest, StatementBelowMinimumIsNotBuilt) {
  CaptureStream s;
  Add(&s, LS_WARNING);
  g_evaluated = 0;
  LOG(LS_INFO) << Touch();
  LOG_V(LS_VERBOSE) << Touch();
  EXPECT_EQ(0, g_evaluated);
  EXPECT_EQ("", s.text);
  LOG(LS_WARNING) << Touch();
  EXPECT_EQ(1, g_evaluated);
  EXPECT_EQ(1, s.writes);
}

TEST_F(LoggingTest, LineFormat) {
  const uint32_t start = LogStartTime();
  const std::string tid = "[" + Hex(platform::CurrentThreadId()) + "] ";
  // Elapsed time is split into seconds and milliseconds, padded to at least three digits: 65432 ms
  // gives [065:432], 5 ms gives [000:005], and 1234567 ms needs four digits for the seconds and
  // gives [1234:567]. With both options on, the timestamp comes before the thread id.
  struct Case {
    uint32_t elapsed_ms;
    bool timestamps;
    bool threads;
    int severity;
    std::string prefix;  // before the severity context
  } cases[] = {
      {1234, false, false, LS_INFO, ""},
      {1234, true, false, LS_INFO, "[001:234] "},
      {1234, false, true, LS_INFO, tid},
      {1234, true, true, LS_INFO, "[001:234] " + tid},
      {65432, true, false, LS_VERBOSE, "[065:432] "},
      {5, true, false, LS_SENSITIVE, "[000:005] "},
      {1234567, true, false, LS_INFO, "[1234:567] "},
      {1234, true, true, LS_WARNING, "[001:234] " + tid},
      {1234, false, false, LS_ERROR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix + " severity " + std::to_string(c.severity));
    CaptureStream s;
    Add(&s, LS_SENSITIVE);
    LogMessage::LogTimestamps(c.timestamps);
    LogMessage::LogThreads(c.threads);
    platform::SetFakeClockMs(start + c.elapsed_ms);
    // Nothing, not even a comment, may come between this line and the LOG_V, since the expected
    // context holds the statement's line number.
    const int line = __LINE__ + 1;
    LOG_V(c.severity) << "hello";
    std::string context;
    // Severity name and source position appear from warning upward; lower severities print the
    // bare message after the prefix.
    if (c.severity >= LS_WARNING) {
      context = std::string(LogMessage::SeverityName(c.severity)) +
                "(logging_unittest.cc:" + std::to_string(line) + "): ";
    }
    EXPECT_EQ(c.prefix + context + "hello\n", s.text);
    // The stream dies at the end of the iteration, so it has to leave the logging's list first, or
    // the next statement would write through a dangling pointer.
    Remove(&s);
  }
}

TEST_F(LoggingTest, ErrorContexts) {
  CaptureStream s;
  Add(&s, LS_SENSITIVE);
  int line = 0;

  // As in LineFormat, the statement has to stay directly below this line.
  line = __LINE__ + 1;
  LOG_ERR_EX(LS_ERROR, 10054) << "send failed";
  // Trailing spaces and line breaks are cut from the expected text, because the log line must end
  // in a single newline whatever the platform's message ends with. The code itself is printed as
  // eight hex digits, so 10054 becomes 0x00002746.
  std::string text = platform::ErrorText(10054);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' ||
                           text.back() == '\r')) {
    text.pop_back();
  }
  ASSERT_FALSE(text.empty());
  EXPECT_EQ("Error(logging_unittest.cc:" + std::to_string(line) +
                "): send failed : [0x00002746] " + text + "\n",
            s.text);

  // Below warning the line has no severity context but keeps the error.
  s.text.clear();
  // errno is set right before the statement, as a library call in between could change it.
  errno = ENOENT;
  LOG_ERRNO(LS_INFO) << "open";
  EXPECT_EQ("open : [0x00000002] No such file or directory\n", s.text);

  s.text.clear();
  platform::SetLastSocketError(WSAEWOULDBLOCK);
  LOG_ERR(LS_INFO) << "recv";
  EXPECT_EQ("recv : [0x00002733] " + platform::ErrorText(WSAEWOULDBLOCK) +
                "\n",
            s.text);

  // A negative code (an HRESULT) prints as its 32-bit pattern.
  s.text.clear();
  LOG_ERR_EX(LS_INFO, static_cast<int>(0x80004005u)) << "hr";
  // Searching with rfind from position 0 can match at the start of the string alone, so this
  // checks how the line begins and leaves the platform's description open.
  EXPECT_EQ(0u, s.text.rfind("hr : [0x80004005]", 0)) << s.text;
}

TEST_F(LoggingTest, FunctionNamePrefix) {
  CaptureStream s;
  Add(&s, LS_INFO);
  logtest::Widget().Run(3);
  EXPECT_EQ("logtest::Widget::Run: 3\n", s.text);

  // The name is what remains without return type, qualifiers in front and parameter list. Cutting
  // at the first space would fail for the vector return type, which contains spaces, and cutting
  // at the first parenthesis would fail for operator(), whose own pair belongs to the name.
  struct Case {
    const char* pretty;
    const char* name;
  } cases[] = {
      {"bool vesk_base::MessageQueue::Get(vesk_base::Message*, int, bool)",
       "vesk_base::MessageQueue::Get"},
      {"vesk_base::Thread::Thread(vesk_base::SocketServer*)",
       "vesk_base::Thread::Thread"},
      {"virtual vesk_base::Thread::~Thread()", "vesk_base::Thread::~Thread"},
      {"std::vector<int, std::allocator<int> > ns::List(int)", "ns::List"},
      {"static void ns::C::Run() const", "ns::C::Run"},
      {"void ns::C::operator()()", "ns::C::operator()"},
      {"T ns::Max(T, T) [with T = int]", "ns::Max"},
      {"int main()", "main"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, LogFunctionName(c.pretty)) << c.pretty;
  }
}

// The minimum is the lowest severity that some output still wants, taken over the streams and the
// debug output together. Here it goes from none to verbose, to sensitive while debug output is on,
// back to verbose, to error once low is gone, and to none at the end.
TEST_F(LoggingTest, MinimumFollowsOutputs) {
  CaptureStream low, high;
  EXPECT_EQ(kLogSeverityNone, LogMessage::GetMinLogSeverity());

  Add(&low, LS_VERBOSE);
  Add(&high, LS_ERROR);
  EXPECT_EQ(LS_VERBOSE, LogMessage::GetMinLogSeverity());
  LOG(LS_VERBOSE) << "v";
  LOG(LS_ERROR) << "e";
  EXPECT_EQ(2u, low.Lines().size());
  ASSERT_EQ(1u, high.Lines().size());
  EXPECT_NE(std::string::npos, high.Lines()[0].find("): e"));

  LogMessage::LogToDebug(LS_SENSITIVE);
  EXPECT_EQ(LS_SENSITIVE, LogMessage::GetMinLogSeverity());
  LogMessage::LogToDebug(kLogSeverityNone);
  EXPECT_EQ(LS_VERBOSE, LogMessage::GetMinLogSeverity());

  // Removing a stream that was never added changes nothing.
  CaptureStream stranger;
  LogMessage::RemoveLogToStream(&stranger);
  EXPECT_EQ(LS_VERBOSE, LogMessage::GetMinLogSeverity());

  Remove(&low);
  EXPECT_EQ(LS_ERROR, LogMessage::GetMinLogSeverity());
  Remove(&high);
  EXPECT_EQ(kLogSeverityNone, LogMessage::GetMinLogSeverity());
}

// Two entries for one stream mean two writes for one warning. Once the info entry is gone, the
// info line is dropped and the next warning adds a single write, so the total goes from 2 to 3.
TEST_F(LoggingTest, StreamAddedTwiceIsRemovedOneEntryAtATime) {
  CaptureStream s;
  Add(&s, LS_INFO);
  Add(&s, LS_WARNING);
  LOG(LS_WARNING) << "w";
  EXPECT_EQ(2, s.writes);
  LogMessage::RemoveLogToStream(&s);  // the first entry (minimum info)
  EXPECT_EQ(LS_WARNING, LogMessage::GetMinLogSeverity());
  LOG(LS_INFO) << "i";
  LOG(LS_WARNING) << "w";
  EXPECT_EQ(3, s.writes);
}

// Counts its own deletion; owned by the logging once handed over.
class OwnedCaptureStream : public CaptureStream {
 public:
  explicit OwnedCaptureStream(int* deleted) : deleted_(deleted) {}
  ~OwnedCaptureStream() override { ++*deleted_; }

 private:
  // Points at a counter in the test, which must outlive the stream because the destructor writes
  // through it.
  int* deleted_;
};

// Streams are registered here without the fixture's Add, because LogToStream deletes what it
// replaces and added_ would be left with dangling pointers.
TEST_F(LoggingTest, LogToStreamReplacesAndDeletesTheStreams) {
  int first_deleted = 0;
  int second_deleted = 0;
  auto* first = new OwnedCaptureStream(&first_deleted);
  // Registered twice: deleted once.
  LogMessage::AddLogToStream(first, LS_INFO);
  LogMessage::AddLogToStream(first, LS_ERROR);
  auto* second = new OwnedCaptureStream(&second_deleted);
  LogMessage::LogToStream(second, LS_WARNING);
  EXPECT_EQ(1, first_deleted);
  EXPECT_EQ(LS_WARNING, LogMessage::GetMinLogSeverity());
  LOG(LS_INFO) << "dropped";
  LOG(LS_WARNING) << "kept";
  ASSERT_EQ(1u, second->Lines().size());

  // Handing over the installed stream again keeps it alive.
  LogMessage::LogToStream(second, LS_INFO);
  EXPECT_EQ(0, second_deleted);
  EXPECT_EQ(LS_INFO, LogMessage::GetMinLogSeverity());

  // Null closes the log: the stream is deleted and nothing is left.
  LogMessage::LogToStream(nullptr, LS_INFO);
  EXPECT_EQ(1, second_deleted);
  EXPECT_EQ(kLogSeverityNone, LogMessage::GetMinLogSeverity());
}

TEST_F(LoggingTest, DebugOutputGoesToStandardError) {
  CaptureStream s;
  Add(&s, LS_INFO);
  // Standard error has a minimum of its own: the info line reaches the stream but not stderr,
  // while the warning reaches both, hence the two lines in s.
  LogMessage::LogToDebug(LS_WARNING);
  ::testing::internal::CaptureStderr();
  LOG(LS_INFO) << "quiet";
  LOG(LS_WARNING) << "loud";
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string::npos, err.find("quiet"));
  EXPECT_NE(std::string::npos, err.find("): loud\n"));
  EXPECT_EQ(2u, s.Lines().size());
}

// The stream moves the fake clock inside Write, so the write appears to take that long. 49 ms
// passes quietly and 50 ms is already reported; the 6 bytes in the warning are "hello" plus its
// newline.
TEST_F(LoggingTest, SlowStreamWriteIsReportedOnce) {
  struct Case {
    int write_ms;
    bool reported;
  } cases[] = {{49, false}, {50, true}, {300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write_ms);
    platform::SetFakeClockMs(1000000);
    CaptureStream s;
    s.advance_ms = c.write_ms;
    Add(&s, LS_INFO);
    LOG(LS_INFO) << "hello";
    std::vector<std::string> lines = s.Lines();
    ASSERT_EQ(c.reported ? 2u : 1u, lines.size());
    EXPECT_EQ("hello", lines[0]);
    if (c.reported) {
      // Written while the log lock is held; its own slow write is not
      // reported again.
      EXPECT_EQ(0u, lines[1].rfind("Warning(logging.cc:", 0)) << lines[1];
      EXPECT_NE(std::string::npos,
                lines[1].find("): Slow log: took " +
                              std::to_string(c.write_ms) +
                              "ms to write 6 bytes."))
          << lines[1];
    }
    Remove(&s);
  }
}

TEST_F(LoggingTest, LoggingFromInsideAStreamWriteDoesNotDeadlock) {
  CaptureStream inner;
  CaptureStream outer;
  bool done = false;
  // Once: log from inside the write and change the stream list while the
  // line is being handed out.
  outer.on_write = [&] {
    if (done) return;
    // Must be set before logging, because the nested statement calls this stream's Write again and
    // would otherwise run the hook without end.
    done = true;
    LOG(LS_INFO) << "from inside";
    Add(&inner, LS_INFO);
  };
  Add(&outer, LS_INFO);
  LOG(LS_INFO) << "first";
  LOG(LS_INFO) << "second";
  EXPECT_EQ("first\nfrom inside\nsecond\n", outer.text);
  // inner joins while "first" is still being delivered, so whether it also receives earlier lines
  // is left open; what counts is that "second" reaches it.
  ASSERT_FALSE(inner.Lines().empty());
  EXPECT_EQ("second", inner.Lines().back());
}

// CaptureStream has no lock of its own, so whole lines depend on the logging handing them over one
// at a time.
TEST_F(LoggingTest, LinesFromManyThreadsArriveWhole) {
  CaptureStream s;
  Add(&s, LS_INFO);
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        LOG(LS_INFO) << "thread " << t << " line " << i << " end";
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::vector<std::string> lines;
  for (const std::string& line : s.Lines()) {
    // A loaded machine may stall a writer long enough for the slow-write
    // warning; it is a whole line of its own and not what is checked here.
    if (line.find("Slow log: took ") == std::string::npos) lines.push_back(line);
  }
  ASSERT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
  // Holds the line number expected next from each thread. Threads may interleave freely, but one
  // thread's lines must keep their order, so a lost, doubled or swapped line breaks the count.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    // Room for three characters and the terminator, matching the %3s width below.
    char end[4] = {};
    ASSERT_EQ(3, std::sscanf(line.c_str(), "thread %d line %d %3s", &t, &i,
                             end))
        << line;
    // Has to end the test on failure, as t is used as an index into next right after.
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(next[t]++, i);
    EXPECT_STREQ("end", end);
  }
}

// Names must match exactly, including case and trailing spaces. Otherwise leading decimal digits
// are taken and the rest ignored, so "2x" gives 2, and a number too large for int is held at
// 2147483647. Text that starts with neither, such as "x2" or "-1", gives 5.
TEST(LoggingHelpersTest, ParseLogSeverity) {
  struct Case {
    const char* text;
    int severity;
  } cases[] = {
      {"LS_SENSITIVE", 0}, {"LS_VERBOSE", 1}, {"LS_INFO", 2},
      {"LS_WARNING", 3},   {"LS_ERROR", 4},   {"ls_warning", 5},
      {"LS_WARNING ", 5},  {"3", 3},          {"7", 7},
      {"2x", 2},           {"12", 12},        {"", 5},
      {"x2", 5},           {"-1", 5},         {"99999999999", 2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.severity, LogMessage::ParseLogSeverity(c.text))
        << "'" << c.text << "'";
  }
}

TEST(LoggingHelpersTest, SeverityAndSourceNames) {
  const char* names[] = {"Sensitive", "Verbose", "Info", "Warning", "Error"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(names[i], LogMessage::SeverityName(i));
  EXPECT_STREQ("<unknown>", LogMessage::SeverityName(5));
  EXPECT_STREQ("<unknown>", LogMessage::SeverityName(-1));

  // Both kinds of slash separate directories, even mixed in one path, and the last of either
  // decides: a/b\c.cc gives c.cc. A path ending in a slash has an empty file name.
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/work/vesk/base/socket.cc", "socket.cc"},
      {"c:\\src\\base\\socket.cc", "socket.cc"},
      {"src\\base/mixed.cc", "mixed.cc"},
      {"a/b\\c.cc", "c.cc"},
      {"plain.cc", "plain.cc"},
      {"dir/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.name, LogMessage::SourceFileName(c.path)) << c.path;
  }
}

TEST(LoggingHelpersTest, ErrorLabels) {
  // The null label ends the table, not the code 0: the first entry has code 0 and the search must
  // still get past it to 404 and -5. Of the two 404 entries the earlier one wins.
  static const ErrorLabel kTable[] = {
      {0, "zero"}, {404, "Not Found"}, {-5, "negative"}, {404, "second"},
      {0, nullptr}};
  EXPECT_STREQ("Not Found", FindErrorLabel(404, kTable));
  EXPECT_STREQ("negative", FindErrorLabel(-5, kTable));
  EXPECT_EQ(nullptr, FindErrorLabel(500, kTable));
  EXPECT_EQ(nullptr, FindErrorLabel(404, nullptr));

  // Code 0 is answered before the table is consulted, so the "zero" label is not used. Codes
  // without a label come back as eight hex digits, 1234 as 0x000004d2.
  EXPECT_EQ("No error", ErrorLabelText(0, kTable));
  EXPECT_EQ("Not Found", ErrorLabelText(404, kTable));
  EXPECT_EQ("0x000004d2", ErrorLabelText(1234, kTable));
  EXPECT_EQ("0x000004d2", ErrorLabelText(1234, nullptr));
  EXPECT_EQ("0x80090325", ErrorLabelText(static_cast<int>(0x80090325u),
                                         nullptr));
}

class LogDataLinesTest : public LoggingTest {
 protected:
  // The base SetUp has to be called explicitly, since this override replaces it. The verbose
  // minimum is what lets BelowMinimumLeavesStateUntouched use sensitive as a severity that is
  // filtered out.
  void SetUp() override {
    LoggingTest::SetUp();
    Add(&s_, LS_VERBOSE);
  }
  CaptureStream s_;
};

TEST_F(LogDataLinesTest, HexModeWritesTwentyFourBytesPerLine) {
  std::string data = "GET /a HTTP/1.1\r\n";
  // The request line has 17 bytes, so this adds the values 0x00 to 0x0c to reach 30. The first
  // output line then takes 24 bytes, up to 0x06, and the second the remaining 6, padded so that
  // its hex column starts at the same place.
  for (int i = 0; data.size() < 30; ++i) data.push_back(static_cast<char>(i));
  ASSERT_EQ(30u, data.size());
  DataLinesState state;
  // Index 0 counts outgoing data, shown as ">>", and index 1 incoming data, shown as "<<". The 7
  // is there to prove that hex mode does not touch it.
  state.unprintable_count[0] = 7;
  LogDataLines(LS_VERBOSE, "conn", false, data.data(), data.size(), true,
               &state);
  std::vector<std::string> lines = s_.Lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(
      "conn >> GET /a HTTP/1.1......... "
      "47455420 2f612048 5454502f 312e310d 0a000102 03040506   ",
      lines[0]);
  EXPECT_EQ(
      "conn >> ......                   "
      "0708090a 0b0c                                           ",
      lines[1]);
  EXPECT_EQ(7u, state.unprintable_count[0]);  // hex mode leaves it alone
}

// One match hides the whole line, and it may lie inside a longer word, as in MyPasswdIs. The final
// piece is logged although no newline ends it.
TEST_F(LogDataLinesTest, TextModeStripsLineEndsAndHidesCredentials) {
  const std::string data =
      "POST /login HTTP/1.1\r\nEmail=a@b.c&Passwd=secret\r\nMyPasswdIs\n"
      "last line without feed";
  LogDataLines(LS_VERBOSE, "http", true, data.data(), data.size(), false,
               nullptr);
  std::vector<std::string> expected = {
      "http << POST /login HTTP/1.1",
      "http << ## omitted for privacy ##",
      "http << ## omitted for privacy ##",
      "http << last line without feed",
  };
  EXPECT_EQ(expected, s_.Lines());
}

TEST_F(LogDataLinesTest, UnprintableRunsAreCountedAcrossCalls) {
  DataLinesState state;
  // Binary bytes, then a short line: both count toward the run.
  const std::string binary("\x01\x02\x00\n", 4);
  LogDataLines(LS_VERBOSE, "c", true, binary.data(), binary.size(), false,
               &state);
  LogDataLines(LS_VERBOSE, "c", true, "ab\n", 3, false, &state);
  LogDataLines(LS_VERBOSE, "c", true, "  \n", 3, false, &state);
  EXPECT_EQ("", s_.text);
  // The run counts bytes, line ends included: 4 from the binary block, 3 from "ab" and 3 from the
  // blank line.
  EXPECT_EQ(10u, state.unprintable_count[1]);
  EXPECT_EQ(0u, state.unprintable_count[0]);

  // The other direction keeps its own count.
  LogDataLines(LS_VERBOSE, "c", false, "\x7f\n", 2, false, &state);
  EXPECT_EQ(2u, state.unprintable_count[0]);

  // A printable line of four characters reports the run first.
  LogDataLines(LS_VERBOSE, "c", true, "abcd\n", 5, false, &state);
  std::vector<std::string> expected = {"c << ## 10 consecutive unprintable ##",
                                       "c << abcd"};
  EXPECT_EQ(expected, s_.Lines());
  EXPECT_EQ(0u, state.unprintable_count[1]);

  // Null data flushes the pending count of that direction only.
  s_.text.clear();
  LogDataLines(LS_VERBOSE, "c", false, nullptr, 0, false, &state);
  // The second flush finds the count at 0 and must write nothing, which is why a single line is
  // expected.
  LogDataLines(LS_VERBOSE, "c", false, nullptr, 0, false, &state);
  EXPECT_EQ("c >> ## 2 consecutive unprintable ##\n", s_.text);
  EXPECT_EQ(0u, state.unprintable_count[0]);
}

// With a null state the run lives within the call: 3 bytes up to the first newline and 3 for the
// short "xy" line make the 6 reported before "hello".
TEST_F(LogDataLinesTest, WithoutStateRunsAreReportedWithinOneBlock) {
  const std::string data("\x80\x81\nxy\nhello\n\x02", 13);
  LogDataLines(LS_VERBOSE, "c", true, data.data(), data.size(), false,
               nullptr);
  std::vector<std::string> expected = {"c << ## 6 consecutive unprintable ##",
                                       "c << hello"};
  // The trailing unprintable byte has nowhere to be kept.
  EXPECT_EQ(expected, s_.Lines());
}

// The severity is checked before the data is looked at, so three new bytes do not raise the count
// and the null call does not flush it.
TEST_F(LogDataLinesTest, BelowMinimumLeavesStateUntouched) {
  DataLinesState state;
  state.unprintable_count[1] = 3;
  LogDataLines(LS_SENSITIVE, "c", true, "\x01\x02\n", 3, false, &state);
  LogDataLines(LS_SENSITIVE, "c", true, nullptr, 0, false, &state);
  EXPECT_EQ(3u, state.unprintable_count[1]);
  EXPECT_EQ("", s_.text);
}

using LoggingDeathTest = LoggingTest;

// The debug output is switched on inside the block, so the setting changes in the child process
// alone. The context names logging.cc because the message is logged from there, while the text
// carries the place and the expression of the CHECK.
TEST_F(LoggingDeathTest, CheckReportsThroughFatal) {
  EXPECT_DEATH(
      {
        LogMessage::LogToDebug(LS_ERROR);
        CHECK(1 + 1 == 3);
      },
      "Error\\(logging.cc:[0-9]+\\): \n\n#\n# Fatal error in "
      "[^\n]*logging_unittest.cc, line [0-9]+\n#CHECK\\(1 \\+ 1 == 3\\) "
      "failed\n#\n");
  // Aborts even when nothing is logged.
  EXPECT_DEATH(CHECK(false), "");
  int ok = 1;
  CHECK(ok == 1);
}

// Of the 400 characters 255 remain. The pattern has the # before them and the newline after them,
// so a longer or shorter cut would not match.
TEST_F(LoggingDeathTest, FatalCutsLongMessages) {
  const std::string long_text(400, 'z');
  EXPECT_DEATH(
      {
        LogMessage::LogToDebug(LS_ERROR);
        Fatal("f.cc", 7, "%s", long_text.c_str());
      },
      "# Fatal error in f.cc, line 7\n#" + std::string(255, 'z') + "\n#\n");
}

#ifndef NDEBUG
// Compiled only without NDEBUG, the builds in which ASSERT is expected to abort with its own
// expression in the message.
TEST_F(LoggingDeathTest, AssertIsOnInDebugBuilds) {
  EXPECT_DEATH(
      {
        LogMessage::LogToDebug(LS_ERROR);
        ASSERT(2 < 1);
      },
      "ASSERT\\(2 < 1\\) failed");
}
#endif

}  // namespace
}  // namespace vesk_base
