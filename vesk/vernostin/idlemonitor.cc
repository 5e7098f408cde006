#include "vesk/vernostin/idlemonitor.h"

#include <algorithm>
#include <string>

#include "vesk/base/thread.h"

namespace ostin {

namespace {

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

// The queue of the calling thread, which the monitor runs on.
vesk_base::Thread* CallingThread() {
  return vesk_base::ThreadManager::Instance()->WrapCurrentThread();
}

}  // namespace

IdleMonitor::IdleMonitor(platform::UserActivitySource* source)
    : source_(source ? source : platform::DefaultUserActivitySource()) {}

IdleMonitor::~IdleMonitor() = default;

void IdleMonitor::OnMessage(vesk_base::Message* msg) {
  switch (msg->id) {
    case MSG_IDLE_CHECK:
      CheckIdle();
      break;
    case MSG_NUDGE:
      Nudge();
      break;
    default:
      break;
  }
}

bool IdleMonitor::IsScreensaverRunning() {
  if (source_->IsScreensaverRunning()) return true;
  std::string name;
  switch (source_->OpenInputDesktop(&name)) {
    case platform::UserActivitySource::Desktop::kNotOpenable:
      return true;  // locked workstation or secure desktop
    case platform::UserActivitySource::Desktop::kNoName:
      return false;
    case platform::UserActivitySource::Desktop::kNamed:
      return !EqualsNoCase(name, "default");
  }
  return false;
}

int IdleMonitor::GetIdleTimeMs() {
  uint32_t last = 0;
  if (!source_->GetLastInputTime(&last)) return 0;
  uint32_t elapsed = platform::TickCountMs() - last;
  // An input stamp "in the future" (a clock gone wrong) counts as idle for
  // as long as can be told.
  if (static_cast<int32_t>(elapsed) < 0) return 2147483647;
  return static_cast<int>(elapsed);
}

void IdleMonitor::NudgeInput() { source_->Nudge(); }

void IdleMonitor::Start(int threshold_ms) {
  if (threshold_ > 0 || threshold_ms <= 0) return;
  threshold_ = threshold_ms;
  CallingThread()->Post(this, MSG_IDLE_CHECK);
}

void IdleMonitor::Stop() {
  CallingThread()->Clear(this, MSG_IDLE_CHECK);
  threshold_ = 0;
  idle_ = false;
}

void IdleMonitor::StartKeepAwake() {
  // Idle detection pauses while the input is being nudged. A second call
  // restarts the one chain of nudges rather than adding another.
  vesk_base::Thread* thread = CallingThread();
  thread->Clear(this, MSG_IDLE_CHECK);
  thread->Clear(this, MSG_NUDGE);
  Nudge();
}

void IdleMonitor::StopKeepAwake() {
  vesk_base::Thread* thread = CallingThread();
  thread->Clear(this, MSG_NUDGE);
  if (threshold_ > 0) {
    // One chain of checks only, also when keep-awake was not running.
    thread->Clear(this, MSG_IDLE_CHECK);
    thread->Post(this, MSG_IDLE_CHECK);
  }
}

void IdleMonitor::CheckIdle() {
  if (threshold_ <= 0) return;
  bool now_idle =
      IsScreensaverRunning() || threshold_ - GetIdleTimeMs() <= 0;
  if (now_idle != idle_) {
    idle_ = now_idle;
    SignalIdleChanged(now_idle);
  }
  int delay = std::min(threshold_, now_idle ? kIdleCheckMs : kActiveCheckMs);
  CallingThread()->PostDelayed(delay, this, MSG_IDLE_CHECK);
}

void IdleMonitor::Nudge() {
  NudgeInput();
  CallingThread()->PostDelayed(kNudgeIntervalMs, this, MSG_NUDGE);
}

}  // namespace ostin
