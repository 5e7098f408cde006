// LogManager::Save of a full 6 MiB diagnostic log: how long the calling
// (main) thread is held, and how long until the compressed copy is complete.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "benchmark/benchmark.h"
#include "vesk/base/filesystem.h"
#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/logmanager.h"
#include "vesk/vernostin/versioninfo.h"

namespace {

// A scratch data root for the run.
struct Home {
  Home() {
    char tmpl[] = "/tmp/vesk-logbench-XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
    setenv("VESK_HOME", path.c_str(), 1);
  }
  ~Home() {
    if (!path.empty()) {
      std::string command = "rm -rf '" + path + "'";
      if (system(command.c_str()) != 0) {
      }
    }
  }
  std::string path;
};

// Fills the diagnostic log well past its 6 MiB capacity, so that it wrapped.
void FillDiagnosticLog() {
  const std::string text(90, 'x');
  for (int i = 0; i < 90000; ++i)
    LOG(LS_INFO) << "line " << i << " " << text;
}

void RunSave(benchmark::State& state, bool wait_for_compression) {
  Home home;
  vesk_base::Thread::Current();
  ostin::VersionInfo version;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<ostin::LogManager> manager(
        new ostin::LogManager(nullptr, &version, "Orvane_Vesk_Plugin"));
    manager->OpenAppLog("", vesk_base::kLogSeverityNone, false);
    manager->StartDiagnosticLog(vesk_base::LS_INFO, false, false);
    FillDiagnosticLog();
    state.ResumeTiming();

    manager->Save("bench");
    if (wait_for_compression) manager->Shutdown();

    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
}

void BM_SaveMainThreadStall(benchmark::State& state) { RunSave(state, false); }
void BM_SaveUntilCompressed(benchmark::State& state) { RunSave(state, true); }

BENCHMARK(BM_SaveMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveUntilCompressed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
