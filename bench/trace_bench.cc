// Caller-side cost of engine trace lines: filtered out, kept in memory with
// no sink, written to a file by the writer thread, and handed to a callback
// that wants the line's level or not; a plain
// vsnprintf + fwrite loop is the floor for formatting and writing a line.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "benchmark/benchmark.h"
#include "morva/system/trace.h"

namespace {

class CountingCallback : public morva::TraceCallback {
 public:
  void OnTraceLine(morva::TraceLevel, const char*, int) override { ++lines; }
  std::atomic<long> lines{0};
};

std::string TempFolder() {
  char pattern[] = "/tmp/tracebench-XXXXXX";
  return mkdtemp(pattern) ? pattern : "/tmp";
}

void BM_FilteredOut(benchmark::State& state) {
  morva::Trace::CreateTrace();
  for (auto _ : state) {
    morva::Trace::Add(morva::kTraceStream, morva::kTraceRtpRtcp, 0x10001,
                      "packet %d", 7);
  }
  state.SetItemsProcessed(state.iterations());
  morva::Trace::ReturnTrace();
}
BENCHMARK(BM_FilteredOut);

void BM_NoSink(benchmark::State& state) {
  morva::Trace::CreateTrace();
  for (auto _ : state) {
    morva::Trace::Add(morva::kTraceStateInfo, morva::kTraceVoice, 0x10001,
                      "channel %d sent %u bytes", 1, 1200u);
  }
  state.SetItemsProcessed(state.iterations());
  morva::Trace::ReturnTrace();
}
BENCHMARK(BM_NoSink);

void BM_ToFile(benchmark::State& state) {
  const std::string folder = TempFolder();
  const std::string path = folder + "/bench.txt";
  CountingCallback written;
  morva::Trace::CreateTrace();
  morva::Trace::SetTraceFile(path.c_str());
  morva::Trace::SetTraceCallback(&written);
  for (auto _ : state) {
    morva::Trace::Add(morva::kTraceStateInfo, morva::kTraceVoice, 0x10001,
                      "channel %d sent %u bytes", 1, 1200u);
  }
  state.SetItemsProcessed(state.iterations());
  morva::Trace::ReturnTrace();  // writes what is still queued
  // Lines beyond what the writer kept up with are dropped by design.
  state.counters["written"] = static_cast<double>(written.lines.load());
  unlink(path.c_str());
  rmdir(folder.c_str());
}
BENCHMARK(BM_ToFile)->Threads(1)->Threads(4);

// The log's router at its warning level takes warnings and errors only.
class WarningsOnly : public CountingCallback {
 public:
  uint32_t LevelsWanted() const override {
    return morva::kTraceWarning | morva::kTraceError;
  }
};

// A line for such a callback, with no trace file: a warning it takes (the
// baseline) against a debug-info line, the level the engines trace most,
// which nothing would see.
void BM_ToCallback(benchmark::State& state) {
  const bool wanted = state.range(0) == 1;
  WarningsOnly callback;
  morva::Trace::CreateTrace();
  morva::Trace::SetLevelFilter(0x100E);
  morva::Trace::SetTraceCallback(&callback);
  for (auto _ : state) {
    morva::Trace::Add(wanted ? morva::kTraceWarning : morva::kTraceDebugInfo,
                      morva::kTraceRtpRtcp, 0x10001, "packet %d of %u bytes",
                      7, 1200u);
  }
  state.SetItemsProcessed(state.iterations());
  morva::Trace::SetTraceCallback(nullptr);
  morva::Trace::SetLevelFilter(morva::kTraceDefault);
  morva::Trace::ReturnTrace();
  state.counters["delivered"] = static_cast<double>(callback.lines.load());
}
BENCHMARK(BM_ToCallback)->ArgName("wanted")->Arg(1)->Arg(0);

void PlainLine(FILE* f, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  fwrite(line, 1, n < 0 ? 0 : static_cast<size_t>(n), f);
}

void BM_PlainFormatAndWrite(benchmark::State& state) {
  const std::string folder = TempFolder();
  const std::string path = folder + "/plain.txt";
  FILE* f = fopen(path.c_str(), "w");
  for (auto _ : state)
    PlainLine(f, "channel %d sent %u bytes\n", 1, 1200u);
  state.SetItemsProcessed(state.iterations());
  fclose(f);
  unlink(path.c_str());
  rmdir(folder.c_str());
}
BENCHMARK(BM_PlainFormatAndWrite);

}  // namespace

BENCHMARK_MAIN();
