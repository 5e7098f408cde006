/*
 * Tests the crash reports from both sides. The in-process tests call WriteDumpNow or HandleCrash
 * directly, with the ending of the process replaced by a recorder, so that the call returns and
 * the dump folder, the log and the upload can be examined. The later tests start a separate
 * program that really crashes or hangs, and judge it by its exit status, its dump files and gdb's
 * reading of them. Uploads go to a Python server on loopback, which leaves its requests in files
 * that the tests read back. Report state is global to the process, so each in-process test starts
 * and ends by resetting it.
 */
#include "vesk/vernostin/minidump.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/crashhandler.h"
#include "platform/elfcore.h"
#include "platform/testing/checkers.h"
#include "platform/testing/missing.h"
#include "platform/testsupport.h"
#include "vesk/base/logging.h"
#include "vesk/base/regkey.h"
#include "vesk/base/stringstream.h"
#include "vesk/vernostin/crashprompt.h"
#include "vesk/vernostin/scratchhome_testutil.h"
#include "vesk/vernostin/settingsstore.h"
#include "vesk/vernostin/versioninfo.h"
#include "vesk/vernostin/fixedversioninfo_testutil.h"

extern char** environ;

namespace ostin {
namespace {

namespace fs = std::filesystem;

// Dumps of the tests are kept small: they are sent over loopback and a
// sanitizer build has large mappings.
constexpr size_t kTestDumpCap = 8u << 20;
// The same cap as kTestDumpCap, 8 x 1048576 = 8388608, as text because it is handed to the
// crashing program on its command line. Change the two together.
const char kTestDumpCapArgument[] = "8388608";

const char16_t kMachineKey[] = u"HKLM\\Software\\Orvane\\Orvane Vesk Plugin";

using FixedVersion = testing_util::FixedVersionInfo;

// Gives a fixed answer and records how it was asked. The counter is atomic because several threads
// may be reporting at once; the strings are plain and are read only after the report has returned.
class RecordingPrompt : public CrashPrompt {
 public:
  explicit RecordingPrompt(bool answer) : answer_(answer) {}
  bool Ask(const std::string& message, const std::string& caption) override {
    ++asks;
    last_message = message;
    last_caption = caption;
    // Runs after the question is counted and before the answer is given, so whatever the hook does
    // happens while the report is still in progress.
    if (during_ask) during_ask();
    return answer_;
  }
  std::atomic<int> asks{0};
  std::string last_message, last_caption;
  std::function<void()> during_ask;

 private:
  bool answer_;
};

// A file that cannot be opened reads as an empty string, so a server that has received nothing
// simply shows no requests.
std::string ReadDumpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "<prefix><6 digits>-<6 digits>.dmp"
bool IsDumpName(const std::string& name, const std::string& prefix) {
  // The 17 characters are 6 digits, a dash, 6 digits and the 4 of ".dmp". With the 30-character
  // prefix "Orvane_Vesk_Plugin_3.3.3.8675_" a name must therefore be 47 long. The length check
  // comes first and keeps the indexing below in range.
  if (name.size() != prefix.size() + 17 || name.compare(0, prefix.size(), prefix))
    return false;
  // Covers the 13 characters between prefix and extension; position 6 is the dash and the others
  // must be digits.
  for (size_t i = 0; i < 13; ++i) {
    const char c = name[prefix.size() + i];
    if (i == 6 ? c != '-' : (c < '0' || c > '9')) return false;
  }
  return name.compare(name.size() - 4, 4, ".dmp") == 0;
}

// The line of a backtrace that starts with "#<frame> ".
std::string TraceFrame(const std::string& trace, int frame) {
  // The trailing space keeps frame 1 from matching the line of frame 10.
  const std::string mark = "#" + std::to_string(frame) + " ";
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, mark.size(), mark) == 0) return line;
  // An empty line makes the caller's search for a function name fail, so a missing frame shows up
  // as a test failure.
  return std::string();
}

std::string SourceFolder() {
  return platform::SourcePath("vesk/vernostin");
}

// Runs |argv| with the current environment; its exit status, or -1. Output
// goes to |output_path|.
int RunProgram(const std::vector<std::string>& args, const std::string& output_path,
        int timeout_seconds = 120) {
  // The pointers borrow from |args|, which outlives the spawn. The list must end with a null
  // pointer, and |args| must not be empty because argv[0] names the program.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the opening of descriptor 1: errors then share that open file and its offset, and
  // the two streams do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // A name without a slash, such as "gdb", is looked up in PATH. Failure is reported by the return
  // value, not through errno.
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                             environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // Polls ten times a second, so the default of 120 seconds is 1200 rounds. A program killed by a
  // signal yields 128 plus its number: an uncaught SIGSEGV (11) gives 139, which cannot be
  // mistaken for the exit code 1 of a finished report.
  for (int i = 0; i < timeout_seconds * 10; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    usleep(100000);
  }
  kill(pid, SIGKILL);
  // Collects the killed child, so that no zombie stays behind; a timeout then looks like a failed
  // start to the caller.
  waitpid(pid, &status, 0);
  return -1;
}

// The loopback report server of testdata/, answering as |answer| says.
class CrashReportServer {
 public:
  // Returns only once the server has printed its port or has failed to. On failure the port stays
  // 0, which several tests check before they go on.
  CrashReportServer(const std::string& folder, const std::string& answer)
      : summary_(folder + "/requests") {
    int out[2];
    if (pipe(out) != 0) return;
    const std::string script = SourceFolder() + "/testdata/crashreportserver.py";
    const char* argv[] = {"python3", script.c_str(), summary_.c_str(),
                          answer.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe; its copy of the read end is of no use to it
    // and is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr,
                     const_cast<char**>(argv), environ) != 0)
      pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    // Without this the pipe would still have a writer after the child's death, and a server that
    // fails at once would cost the whole poll timeout instead of giving end of file.
    close(out[1]);
    // The first line is the port (python may be slow to start when loaded).
    std::string line;
    pollfd p = {out[0], POLLIN, 0};
    char c;
    // The 60 seconds apply to each character, not to the whole line. End of file, a timeout or the
    // newline ends the loop.
    while (pid_ && poll(&p, 1, 60000) > 0 && read(out[0], &c, 1) == 1 &&
           c != '\n')
      line += c;
    close(out[0]);
    // An empty line converts to 0, the value that stands for no server.
    port_ = atoi(line.c_str());
  }
  ~CrashReportServer() {
    if (pid_) {
      // Kills and then waits, so the server neither outlives the test nor stays as a zombie.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  // One line per request received.
  std::vector<std::string> Requests() const {
    // The file is read afresh on each call, so the result covers the requests written up to now.
    std::vector<std::string> lines;
    std::istringstream in(ReadDumpFile(summary_));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // Bodies are numbered from 1: Body(1) belongs to the line Requests()[0].
  std::string Body(int n) const {
    return ReadDumpFile(summary_ + "." + std::to_string(n));
  }

 private:
  std::string summary_;
  pid_t pid_ = 0;
  int port_ = 0;
};

// -1 means that the process was not asked to end. Since RecordExit returns, the reporting
// functions return to the test as well.
std::atomic<int> g_exit_code{-1};
void RecordExit(int code) { g_exit_code = code; }

class CrashReportTest : public ::testing::Test {
 protected:
  // The small dump cap and the recording exit have to be in place before a test reports; with the
  // real exit the test binary itself would end.
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ResetCrashStateForTesting();
    platform::PrepareCoreWriter(kTestDumpCap);
    SetCrashExitForTesting(&RecordExit);
    SetCrashVersionInfo(&version_);
    SetCrashReportEmail("");
    g_exit_code = -1;
    vesk_base::LogMessage::AddLogToStream(&log_stream_, vesk_base::LS_INFO);
  }
  // What was registered is global, while the version object and the log stream are members of this
  // fixture. They are unregistered here, before they are destroyed.
  void TearDown() override {
    platform::PrepareCoreWriter(platform::kDefaultCoreContentCap);
    vesk_base::LogMessage::RemoveLogToStream(&log_stream_);
    SetCrashPromptForTesting(nullptr);
    SetCrashExitForTesting(nullptr);
    SetCrashVersionInfo(nullptr);
    ResetCrashStateForTesting();
  }
  std::string TempFolder() const { return scratch_.home() + "/tmp"; }
  // The error code overload turns a missing folder into an empty list, which is what a test
  // without a dump expects.
  std::vector<std::string> Dumps() const {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(TempFolder(), ignored))
      found.push_back(entry.path().string());
    return found;
  }
  void UseServer(const CrashReportServer& server) {
    SetCrashServerForTesting("127.0.0.1", server.port(), false);
  }

  testing_util::ScratchHome scratch_;
  FixedVersion version_;
  // Declared before the stream that writes into it, so it is constructed first and destroyed last.
  std::string log_;
  vesk_base::StringStream log_stream_{log_};
};

// The settings alone point the report at the loopback server and answer
// the question; every value in the path is percent-encoded.
TEST_F(CrashReportTest, SnapshotReportFromTheSettings) {
  CrashReportServer server(scratch_.base(), "id");
  ASSERT_GT(server.port(), 0);
  SettingsStore settings;
  ASSERT_TRUE(settings.SetString("report_server_host", "127.0.0.1"));
  ASSERT_TRUE(settings.SetInt("report_server_port", server.port()));
  ASSERT_TRUE(settings.SetInt("report_server_secure", 0));
  ASSERT_TRUE(settings.SetInt("crash_report_answer", 1));
  InstallCrashHandler(&settings);
  // Installing was needed only to read the settings. The fault handlers are removed again so that
  // a real fault in the test binary is not taken for a report, and the dump cap is set again
  // because installing prepares the dump writer too.
  platform::UninstallCrashHandlers();
  platform::PrepareCoreWriter(kTestDumpCap);

  // Holds characters with a meaning in a query: left unencoded, "&admin=1" would arrive as a
  // parameter of its own.
  SetCrashReportEmail("a@b.test&admin=1 x");
  // False says that a report was handled; control comes back only because the exit is replaced.
  // The parameters are given out of order on purpose to the eye, but the map sorts them: cpu,
  // suspect_processes, timeout_at, as the expected path shows.
  EXPECT_FALSE(WriteDumpNow({{"timeout_at", "60000"},
                             {"suspect_processes", "a b,c&d=1,"},
                             {"cpu", "12"}}));
  EXPECT_EQ(1, g_exit_code);

  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_NE(std::string::npos,
            requests[0].find(
                "\"path\": \"/cr/report?prod=Orvane_Vesk_Plugin"
                "&app=libveskhost.so&ver=3.3.3.8675"
                "&email=a%40b.test%26admin%3d1%20x&cpu=12"
                "&suspect_processes=a%20b%2cc%26d%3d1%2c&timeout_at=60000\""))
      << requests[0];
  EXPECT_NE(std::string::npos, requests[0].find("\"version\": \"HTTP/1.0\""));
  EXPECT_NE(std::string::npos, requests[0].find("\"agent\": \"oveskplugin\""));
  EXPECT_NE(std::string::npos,
            requests[0].find("\"content_type\": \"binary\""));

  // The dump stays, private, named after product, version and time, and is
  // what was sent.
  const std::vector<std::string> dumps = Dumps();
  ASSERT_EQ(1u, dumps.size());
  EXPECT_EQ(dumps[0], LastCrashDumpPathForTesting());
  EXPECT_TRUE(IsDumpName(fs::path(dumps[0]).filename().string(),
                         "Orvane_Vesk_Plugin_3.3.3.8675_"))
      << dumps[0];
  struct stat facts;
  ASSERT_EQ(0, stat(dumps[0].c_str(), &facts));
  EXPECT_EQ(0600u, facts.st_mode & 0777);
  ASSERT_EQ(0, stat(TempFolder().c_str(), &facts));
  EXPECT_EQ(0700u, facts.st_mode & 0777);
  const std::string dump = ReadDumpFile(dumps[0]);
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the \x7f escape.
  EXPECT_EQ(0, dump.compare(0, 4, "\x7f" "ELF"));
  // Compared as a boolean so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(dump == server.Body(1));

  EXPECT_NE(std::string::npos,
            log_.find("Orvane Vesk Plugin encountered an internal error, and "
                      "must now close. Report this error to Orvane?"));
  EXPECT_NE(std::string::npos, log_.find("Crash ID: crash-1"));
}

// A refusal and the machine switch both still end the process with code 1; what they suppress is
// the dump and the upload.
TEST_F(CrashReportTest, NoReportWithoutConsent) {
  struct Case {
    bool answer;
    int disable;  // -1: no value
    int asks;
  } cases[] = {
      {false, -1, 1},
      {true, 1, 0},   // switched off: not even asked
      {false, 1, 0},
  };
  CrashReportServer server(scratch_.base(), "id");
  UseServer(server);
  for (const Case& c : cases) {
    // A process reports only once, so without the reset the second case would return early and
    // never reach the switch.
    ResetCrashStateForTesting();
    g_exit_code = -1;
    // The value written by one case stays for the next, so the case without a value has to come
    // first.
    if (c.disable >= 0) {
      ASSERT_TRUE(vesk_base::HResultSucceeded(vesk_base::RegKey::SetValueStatic(
          kMachineKey, u"disableMinidumps", static_cast<uint32_t>(c.disable))));
    }
    RecordingPrompt prompt(c.answer);
    SetCrashPromptForTesting(&prompt);
    EXPECT_FALSE(WriteDumpNow({}));
    EXPECT_EQ(1, g_exit_code);
    EXPECT_EQ(c.asks, prompt.asks.load());
    EXPECT_TRUE(Dumps().empty());
    // The prompt lives for one round of the loop and is not owned, so it is unregistered before it
    // goes.
    SetCrashPromptForTesting(nullptr);
  }
  EXPECT_TRUE(server.Requests().empty());
}

// Only the value 1 turns reporting off; with 2 the question is still asked.
TEST_F(CrashReportTest, OtherSwitchValuesStillAsk) {
  ASSERT_TRUE(vesk_base::HResultSucceeded(vesk_base::RegKey::SetValueStatic(
      kMachineKey, u"disableMinidumps", static_cast<uint32_t>(2))));
  RecordingPrompt prompt(false);
  SetCrashPromptForTesting(&prompt);
  WriteDumpNow({});
  EXPECT_EQ(1, prompt.asks.load());
  EXPECT_EQ("Error", prompt.last_caption);
}

// Here true means that nothing was reported: the exit recorder keeps its -1 and the user is not
// asked.
TEST_F(CrashReportTest, NothingWithoutVersionInformation) {
  SetCrashVersionInfo(nullptr);
  RecordingPrompt prompt(true);
  SetCrashPromptForTesting(&prompt);
  EXPECT_TRUE(WriteDumpNow({}));
  EXPECT_EQ(-1, g_exit_code);
  EXPECT_EQ(0, prompt.asks.load());
}

// A crash during the question, and crashes of several threads at once,
// give one report.
TEST_F(CrashReportTest, OneReportPerProcess) {
  RecordingPrompt prompt(false);
  int nested = -1;
  // Runs on the reporting thread, inside the outer HandleCrash. The nested call has to return 1 at
  // once; if it waited for the running report, the thread would wait for itself.
  prompt.during_ask = [&nested] {
    nested = HandleCrash(getpid(), 1, nullptr, nullptr);
  };
  SetCrashPromptForTesting(&prompt);
  EXPECT_EQ(0, HandleCrash(getpid(), 2, nullptr, nullptr));
  EXPECT_EQ(1, nested);
  EXPECT_EQ(1, prompt.asks.load());

  // Clears the report just made, or all four threads would be turned away.
  ResetCrashStateForTesting();
  RecordingPrompt racing(false);
  SetCrashPromptForTesting(&racing);
  std::atomic<int> ready{0};
  std::atomic<int> reported{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&ready, &reported, i] {
      ++ready;
      // Holds the threads until the last has started, so that they enter HandleCrash as nearly
      // together as possible.
      while (ready.load() < 4) {
      }
      // The winner gets 0 because the replaced exit lets it return; the other three get 1.
      if (HandleCrash(getpid(), 10 + i, nullptr, nullptr) == 0) ++reported;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(1, reported.load());
  EXPECT_EQ(1, racing.asks.load());
}

TEST_F(CrashReportTest, ServerAnswersThatAreNoId) {
  for (const char* answer : {"empty", "full", "long"}) {
    ResetCrashStateForTesting();
    // The log collects over the rounds; a message left from the previous answer would otherwise
    // satisfy the check.
    log_.clear();
    // A folder for each answer keeps the request files apart, so that the expected count is 1 in
    // each round.
    const std::string folder = scratch_.base() + "/" + answer;
    fs::create_directories(folder);
    CrashReportServer server(folder, answer);
    ASSERT_GT(server.port(), 0);
    UseServer(server);
    RecordingPrompt prompt(true);
    SetCrashPromptForTesting(&prompt);
    WriteDumpNow({});
    // The upload itself did take place; it is the response that is turned down.
    EXPECT_EQ(1u, server.Requests().size()) << answer;
    EXPECT_NE(std::string::npos,
              log_.find("Failed, invalid, or empty response from crash server."))
        << answer;
    EXPECT_EQ(std::string::npos, log_.find("Crash ID:")) << answer;
    SetCrashPromptForTesting(nullptr);
  }
}

TEST_F(CrashReportTest, UnusableTemporaryFolder) {
  fs::create_directories(scratch_.home());
  // A plain file where the folder belongs blocks its creation for any user, root included, which
  // removing permissions would not do.
  std::ofstream(scratch_.home() + "/tmp") << "in the way";
  CrashReportServer server(scratch_.base(), "id");
  UseServer(server);
  RecordingPrompt prompt(true);
  SetCrashPromptForTesting(&prompt);
  // Failing to write a dump does not keep the process alive: it still ends with code 1, and
  // nothing is sent.
  EXPECT_FALSE(WriteDumpNow({}));
  EXPECT_EQ(1, g_exit_code);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_NE(std::string::npos,
            log_.find("No private temporary folder for the crash dump"));
}

// The real handlers in a program that faults: exit code 1, a dump the
// debugger opens at the faulting frame, the upload; and the machine switch.
class CrashProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code error;
    // The crashing program is expected in the same folder as the running test binary.
    program_ = (fs::read_symlink("/proc/self/exe", error).parent_path() /
                "vesk_crashtest").string();
    if (!fs::exists(program_)) VESK_TEST_MISSING() << program_ << " is not built";
  }
  std::vector<std::string> Dumps() const {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(scratch_.home() + "/tmp", ignored))
      found.push_back(e.path().string());
    return found;
  }
  // Has to run before the program is started, which picks up the server and the consent from these
  // stored settings rather than from its command line.
  void Configure(int port) {
    SettingsStore settings;
    settings.SetString("report_server_host", "127.0.0.1");
    settings.SetInt("report_server_port", port);
    settings.SetInt("report_server_secure", 0);
    settings.SetInt("crash_report_answer", 1);
  }
  testing_util::ScratchHome scratch_;
  std::string program_;
};

TEST_F(CrashProgramTest, NullWriteGivesAReportTheDebuggerOpens) {
  CrashReportServer server(scratch_.base(), "id");
  ASSERT_GT(server.port(), 0);
  Configure(server.port());
  const std::string output = scratch_.base() + "/output";
  // 1 shows that the handler ended the process; a fault left to the system would give 139.
  ASSERT_EQ(1, RunProgram({program_, "segv", kTestDumpCapArgument}, output)) << ReadDumpFile(output);
  const std::vector<std::string> dumps = Dumps();
  ASSERT_EQ(1u, dumps.size()) << ReadDumpFile(output);
  EXPECT_NE(std::string::npos, ReadDumpFile(output).find("Crash ID: crash-1"))
      << ReadDumpFile(output);
  ASSERT_EQ(1u, server.Requests().size());
  EXPECT_NE(std::string::npos,
            server.Requests()[0].find("&app=vesk_crashtest&ver=3.3.3.8675"
                                      "&email=someone%40example.test\""));
  EXPECT_TRUE(ReadDumpFile(dumps[0]) == server.Body(1));

  if (RunProgram({"gdb", "--version"}, scratch_.base() + "/gdbversion") != 0)
    VESK_TEST_MISSING() << "gdb is not installed: the debugger's reading of the report is left out";
  const std::string trace = scratch_.base() + "/trace";
  // -nx keeps the user's gdb start-up files out of the result, and -batch makes gdb quit after the
  // command.
  ASSERT_EQ(0, RunProgram({"gdb", "-nx", "-batch", "-ex", "bt", program_, dumps[0]},
                   trace, 300));
  const std::string bt = ReadDumpFile(trace);
  EXPECT_NE(std::string::npos, bt.find("SIGSEGV")) << bt;
  // The innermost frame must be the faulting function and not the handler, which shows that the
  // dump carries the registers of the fault.
  EXPECT_NE(std::string::npos, TraceFrame(bt, 0).find("CrashHere")) << bt;
  EXPECT_NE(std::string::npos, TraceFrame(bt, 1).find("main")) << bt;
}

TEST_F(CrashProgramTest, RunTimeErrorsAreReported) {
  CrashReportServer server(scratch_.base(), "id");
  Configure(server.port());
  const std::string output = scratch_.base() + "/output";
  for (const char* mode : {"abort", "throw", "purevirtual"}) {
    EXPECT_EQ(1, RunProgram({program_, mode, kTestDumpCapArgument}, output))
        << mode << ": " << ReadDumpFile(output);
  }
  // Same second or not, each report keeps its own file.
  EXPECT_EQ(3u, Dumps().size());
  // One server takes the uploads of all three runs.
  EXPECT_EQ(3u, server.Requests().size());
}

// Not in the race checker's build: the blocked main thread is captured by a
// signal while it blocks in a system call (platform/testing/checkers.h).
#ifndef VESK_SIGNALS_HELD_IN_CALLS
// The watchdog's report shows the thread it exists to show: the main thread
// in its blocked frame, beside the reporting thread.
TEST_F(CrashProgramTest, WatchdogReportCarriesTheBlockedMainThread) {
  CrashReportServer server(scratch_.base(), "id");
  Configure(server.port());
  const std::string output = scratch_.base() + "/output";
  // The whole default budget: the debugger finds the libraries (and so the
  // frames inside them) through the loader's lists in writable memory.
  ASSERT_EQ(1, RunProgram({program_, "hang"}, output))
      << ReadDumpFile(output);
  const std::vector<std::string> dumps = Dumps();
  ASSERT_EQ(1u, dumps.size()) << ReadDumpFile(output);
  if (RunProgram({"gdb", "--version"}, scratch_.base() + "/gdbversion") != 0)
    VESK_TEST_MISSING() << "gdb is not installed: the debugger's reading of the report is left out";
  const std::string trace = scratch_.base() + "/trace";
  // A plain "bt" would show one thread only, and the blocked thread is not the one that writes the
  // report.
  ASSERT_EQ(0, RunProgram({"gdb", "-nx", "-batch", "-ex", "thread apply all bt",
                           program_, dumps[0]},
                          trace, 300));
  const std::string bt = ReadDumpFile(trace);
  EXPECT_NE(std::string::npos, bt.find("BlockHere")) << bt;
  EXPECT_NE(std::string::npos, bt.find("WriteDumpNow")) << bt;
  EXPECT_NE(std::string::npos, bt.find("Thread 2")) << bt;
}
#endif  // VESK_SIGNALS_HELD_IN_CALLS

TEST_F(CrashProgramTest, SwitchedOffGivesExitOneAndNoFile) {
  CrashReportServer server(scratch_.base(), "id");
  Configure(server.port());
  // Written by the test and read by the program it starts. The stored settings still consent to a
  // report, so the switch has to win over them.
  ASSERT_TRUE(vesk_base::HResultSucceeded(vesk_base::RegKey::SetValueStatic(
      kMachineKey, u"disableMinidumps", static_cast<uint32_t>(1))));
  const std::string output = scratch_.base() + "/output";
  EXPECT_EQ(1, RunProgram({program_, "segv", kTestDumpCapArgument}, output)) << ReadDumpFile(output);
  EXPECT_TRUE(Dumps().empty());
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace ostin
