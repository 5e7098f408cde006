/*
 * Samples the processor counters on a polling thread and hands out the latest loads. The
 * constructor starts the thread, whose passes through ProcessImpl initialise the tracker once and
 * then sample about once a second. One lock and condition variable announce the end of
 * initialisation, a second pair the end of sampling, and the destructor waits for both in that
 * order before it deletes anything. Where both locks are held, init_crit_ is taken first.
 */
#include "morva/system/cpulinux.h"

#include <atomic>

#include "morva/system/conditionvariablewrapper.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/threadwrapper.h"
#include "morva/system/trace.h"
#include "platform/enginecpu.h"

namespace morva {

namespace {

constexpr unsigned long kSampleIntervalMs = 1000;

std::atomic<int> g_processor_count{0};

}  // namespace

int CpuWrapper::ProcessorCount() {
  // Zero stands for a count not read yet.
  int count = g_processor_count.load();
  if (count == 0) {
    count = platform::EngineProcessorCount();
    Trace::Add(kTraceStateInfo, kTraceUtility, -1,
               "Available number of cores:%d", count);
    g_processor_count.store(count);
  }
  return count;
}

namespace {
std::atomic<CpuWrapper::Creator> g_cpu_creator{nullptr};
}  // namespace

void CpuWrapper::SetCreatorForTesting(Creator creator) {
  g_cpu_creator.store(creator);
}

CpuWrapper* CpuWrapper::CreateCpu() {
  // The hook is loaded once, so a change by another thread cannot come between the test and the
  // call.
  if (const Creator creator = g_cpu_creator.load())
    return creator();
  return new CpuLinux(platform::kProcStatPath);
}

CpuLinux::CpuLinux(const std::string& stat_path)
    : cpu_polling_thread_(nullptr),
      initialize_(true),
      has_initialized_(false),
      init_crit_(nullptr),
      init_cond_(nullptr),
      terminate_(false),
      has_terminated_(false),
      terminate_crit_(nullptr),
      terminate_cond_(nullptr),
      sleep_event_(nullptr),
      tracker_(stat_path) {
  // The thread is created here but started last, because its first pass already uses the locks,
  // the condition variables and the event.
  cpu_polling_thread_ = ThreadWrapper::CreateThread(
      CpuLinux::Process, this, kNormalPriority, "CpuWindows");
  init_crit_ = CriticalSectionWrapper::CreateCriticalSection();
  init_cond_ = ConditionVariableWrapper::CreateConditionVariable();
  terminate_crit_ = CriticalSectionWrapper::CreateCriticalSection();
  terminate_cond_ = ConditionVariableWrapper::CreateConditionVariable();
  sleep_event_ = EventWrapper::Create();
  unsigned int thread_id = 0;
  if (!cpu_polling_thread_ || !init_crit_ || !init_cond_ || !terminate_crit_ ||
      !terminate_cond_ || !sleep_event_ ||
      !cpu_polling_thread_->Start(thread_id)) {
    // Nothing samples; the destructor must not wait for a thread.
    initialize_ = false;
    has_terminated_ = true;
  }
}

CpuLinux::~CpuLinux() {
  if (init_crit_ && init_cond_) {
    // A destruction during initialisation waits for it.
    CriticalSectionScoped cs(init_crit_);
    while (initialize_) init_cond_->Sleep(*init_crit_);
  }
  if (terminate_crit_ && terminate_cond_ && sleep_event_) {
    CriticalSectionScoped cs(terminate_crit_);
    // Set before the event is signalled, so the pass that follows the interrupted wait finds it.
    terminate_ = true;
    sleep_event_->Set();
    while (!has_terminated_) terminate_cond_->Sleep(*terminate_crit_);
  }
  // Comes before the deletes, as the polling thread works with the objects deleted below.
  if (cpu_polling_thread_) cpu_polling_thread_->Stop();
  delete cpu_polling_thread_;
  delete sleep_event_;
  delete terminate_cond_;
  delete terminate_crit_;
  delete init_cond_;
  delete init_crit_;
}

int32_t CpuLinux::TotalLoad() {
  if (!has_initialized_ || has_terminated_) return -1;
  return static_cast<int32_t>(tracker_.TotalLoad());
}

int32_t CpuLinux::LoadPerCore(uint32_t& num_cores, uint32_t*& array) {
  if (has_terminated_ || !has_initialized_) {
    num_cores = 0;
    array = nullptr;
    return -1;
  }
  num_cores = tracker_.NumCores();
  // Points into the tracker, whose array keeps its size after Init. With four processors num_cores
  // is 4 and array[4] is the total.
  array = tracker_.Loads();
  return static_cast<int32_t>(tracker_.TotalLoad());
}

bool CpuLinux::WaitForInitializationForTesting() {
  if (init_crit_ && init_cond_) {
    CriticalSectionScoped cs(init_crit_);
    while (initialize_) init_cond_->Sleep(*init_crit_);
  }
  return has_initialized_;
}

bool CpuLinux::Process(void* thread_object) {
  return static_cast<CpuLinux*>(thread_object)->ProcessImpl();
}

bool CpuLinux::ProcessImpl() {
  {
    // Checked at the start of each pass. The flag is changed and the wake sent under the lock the
    // destructor sleeps on, so it cannot miss them.
    CriticalSectionScoped cs(terminate_crit_);
    if (terminate_) {
      Release();
      terminate_cond_->WakeAll();
      return false;
    }
  }
  {
    CriticalSectionScoped cs(init_crit_);
    if (initialize_) {
      const bool success = Initialize();
      // Cleared on failure too, or the destructor and the test hook would wait forever.
      initialize_ = false;
      init_cond_->WakeAll();
      if (!success) {
        has_initialized_ = false;
        CriticalSectionScoped ts(terminate_crit_);
        terminate_ = true;
        return true;  // the next pass terminates
      }
    }
  }
  // A signalled event means destruction has begun, so that pass skips the sample and the next one
  // ends the sampling.
  if (sleep_event_->Wait(kSampleIntervalMs) == kEventTimeout) {
    tracker_.Update();
  }
  return true;
}

bool CpuLinux::Initialize() {
  {
    CriticalSectionScoped cs(terminate_crit_);
    if (terminate_) return false;
  }
  if (!tracker_.Init()) return false;
  // Set after the tracker has sized its arrays, because the load getters touch them once they see
  // this flag.
  has_initialized_ = true;
  return true;
}

// Runs with terminate_crit_ held. The flag ends the destructor's wait and makes the load getters
// return -1.
void CpuLinux::Release() {
  // The load array stays until destruction: callers of LoadPerCore may still
  // hold it.
  has_terminated_ = true;
}

}  // namespace morva
