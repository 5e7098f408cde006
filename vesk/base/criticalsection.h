// A re-entrant process-local lock and its scope guard.
#ifndef VESK_BASE_CRITICALSECTION_H_
#define VESK_BASE_CRITICALSECTION_H_

#include <mutex>

namespace vesk_base {

// The owning thread may enter again; each Enter (or successful TryEnter)
// needs its own Leave.
class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// Enters the section on construction and leaves it on destruction.
class CritScope {
 public:
  explicit CritScope(CriticalSection* cs) : cs_(cs) { cs_->Enter(); }
  ~CritScope() { cs_->Leave(); }
  CritScope(const CritScope&) = delete;
  CritScope& operator=(const CritScope&) = delete;

 private:
  CriticalSection* const cs_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_CRITICALSECTION_H_
