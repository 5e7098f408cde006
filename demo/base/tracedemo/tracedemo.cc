// Writes engine trace lines from 8 threads into a trace file that rotates,
// while a registered callback receives the same lines, then checks both.
//
//   tracedemo [folder]     (default: a new folder under /tmp)
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morva/system/trace.h"

namespace {

// Sends numbered lines from several threads through the trace and compares its two outputs.
// Collector stores what the callback receives, while the trace writes numbered files. When the
// threads have been joined and the trace released, main reads the files back, strips their headers
// and expects the same lines in the same order as in Collector. It also checks that the file
// rotated and that each thread's line numbers rise.
constexpr int kThreads = 8;
constexpr int kLinesPerThread = 16000;
constexpr int kPrefix = 71;  // level, time, module and thread id fields

class Collector : public morva::TraceCallback {
 public:
  // Brings each line to the form std::getline gives for the file, without its ending, so that the
  // two lists can be compared directly. The text is built before the lock is taken, which keeps
  // the locked part short.
  void OnTraceLine(morva::TraceLevel, const char* line, int length) override {
    std::string text(line, static_cast<size_t>(length));
    if (!text.empty() && text.back() == '\0')
      text.pop_back();  // the file gets a line feed in its place
    else if (!text.empty() && text.back() == '\n')
      text.pop_back();  // the missing-messages line ends with one already
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(text));
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Appends to the list and returns false if the file cannot be opened, which main uses to detect
// the end of the numbered files.
bool ReadFile(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream in(path);
  if (!in)
    return false;
  for (std::string l; std::getline(in, l);)
    lines->push_back(l);
  return true;
}

bool HasHeader(const std::vector<std::string>& lines) {
  // The size test comes first because three lines are indexed below. Comparing rfind from position
  // 0 with 0 tests for a prefix.
  return lines.size() >= 3 && lines[0].rfind("Local Date: ", 0) == 0 &&
         lines[0].find(" Local Time: ") != std::string::npos &&
         lines[1].rfind("Build info: ", 0) == 0 && lines[2].empty();
}

constexpr char kUsage[] =
    "usage: tracedemo [FOLDER]   traces from 8 threads into FOLDER/trace_N.txt and checks them"
    " (default: a new /tmp/tracedemo-XXXXXX)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    // A writable array is needed, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/tracedemo-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      perror("mkdtemp");
      return 1;
    }
    folder = pattern;
  }
  const std::string base = folder + "/trace.txt";

  morva::Trace::CreateTrace();
  // The trace holds a pointer to this object from SetTraceCallback on, so it has to outlive the
  // release of the trace further down.
  Collector collector;
  if (morva::Trace::SetTraceFile(base.c_str(), true) != 0) {
    fprintf(stderr, "cannot open the trace file in %s\n", folder.c_str());
    morva::Trace::ReturnTrace();
    return 1;
  }
  // Registered before any thread starts, so that the callback and the file both see the demo lines
  // from the first one.
  morva::Trace::SetTraceCallback(&collector);

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop changes it while earlier threads are
    // running.
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesPerThread; ++i) {
        morva::Trace::Add(morva::kTraceStateInfo, morva::kTraceVoice,
                          (t << 16) + 1, "demo thread %d line %d", t, i);
        // Let the writer keep up, as real engine threads do between packets.
        if (i % 500 == 499)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  // All threads must be done before the trace is released, so that none adds a line afterwards.
  for (auto& th : threads)
    th.join();
  // Taken before the trace is released, so the figure covers the adding and its pauses but not the
  // final writing of the queue.
  const double seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  // The last reference writes what is still queued and closes the file.
  morva::Trace::ReturnTrace();

  // Gather the files in order and check them against the callback's lines.
  std::vector<std::string> fromFiles;
  int files = 0;
  bool headersOk = true;
  // File numbers start at 1, and the first one that cannot be opened ends the loop.
  for (int n = 1;; ++n) {
    std::vector<std::string> lines;
    const std::string name = folder + "/trace_" + std::to_string(n) + ".txt";
    if (!ReadFile(name, &lines))
      break;
    ++files;
    if (!HasHeader(lines)) {
      headersOk = false;
      fprintf(stderr, "%s does not begin with the header lines\n", name.c_str());
    }
    printf("%s: %zu rows\n", name.c_str(), lines.size());
    // Skips the three header lines, which the callback list is not expected to hold. A file
    // shorter than that is taken whole, which keeps the start iterator in range.
    fromFiles.insert(fromFiles.end(), lines.begin() + (lines.size() >= 3 ? 3 : 0),
                     lines.end());
  }

  // Read after the release, since lines still queued until then may reach the callback late.
  const std::vector<std::string> fromCallback = collector.Lines();
  int demoLines = 0;
  int missingMarks = 0;
  bool orderOk = true;
  std::vector<int> next(kThreads, -1);
  for (const std::string& l : fromCallback) {
    if (l == "WARNING MISSING TRACE MESSAGES") {
      ++missingMarks;
      continue;
    }
    int t = -1;
    int i = -1;
    // The size test keeps the offset inside the string, and the range test on t guards the index
    // into next. If the width of the leading fields changed, no demo line would be recognised and
    // the run would fail.
    if (l.size() > kPrefix &&
        sscanf(l.c_str() + kPrefix, "demo thread %d line %d", &t, &i) == 2 &&
        t >= 0 && t < kThreads) {
      ++demoLines;
      if (i <= next[t])
        orderOk = false;
      next[t] = i;
    }
  }

  const bool sameLines = fromCallback == fromFiles;
  const bool rotated = files >= 2;
  printf("threads: %d, lines added: %d in %.2f s\n", kThreads,
         kThreads * kLinesPerThread, seconds);
  printf("lines received by the callback: %zu (%d demo lines, %d missing-"
         "message marks)\n",
         fromCallback.size(), demoLines, missingMarks);
  printf("trace files: %d; header at the top of each: %s\n", files,
         headersOk ? "yes" : "NO");
  printf("callback lines equal file lines: %s; each thread's lines in order: "
         "%s\n",
         sameLines ? "yes" : "NO", orderOk ? "yes" : "NO");
  printf("folder: %s\n", folder.c_str());

  // Lost lines are accepted if at least one mark reports them; without a mark all 8 * 16000 =
  // 128000 lines must be present.
  const bool ok = sameLines && headersOk && rotated && orderOk &&
                  demoLines > 0 && (missingMarks > 0 ||
                                    demoLines == kThreads * kLinesPerThread);
  printf("%s\n", ok ? "tracedemo: OK" : "tracedemo: FAILED");
  return ok ? 0 : 1;
}
