/*
 * Read-write lock with two forms behind one interface: a pthread lock, or an emulation made of a
 * critical section, two condition variables and counters. Init settles the form for each lock, and
 * the four acquire and release methods branch on it. In the emulation the counters are touched
 * only under the critical section, and a waiting writer holds off new readers. Init must succeed
 * before a lock is used, which CreateRWLock sees to.
 */
#include "morva/system/rwlocklinux.h"

#include <atomic>

#include "morva/system/conditionvariablewrapper.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

// Process-wide choice. Two locks initialised at the same moment may both
// look up, with the same outcome, so plain atomics are enough.
std::atomic<bool> g_library_loaded{false};
std::atomic<bool> g_native{false};
std::atomic<NativePrimitives> g_offer{NativePrimitives::kAvailable};

}  // namespace

RWLockWrapper* RWLockWrapper::CreateRWLock() {
  RWLockWrapper* lock = new RWLockLinux();
  // Init reports failure by its result, which a constructor cannot do. The destructor copes with a
  // lock whose Init failed.
  if (lock->Init() != 0) {
    delete lock;
    return nullptr;
  }
  return lock;
}

void RWLockLinux::SetNativeAvailabilityForTesting(NativePrimitives offer) {
  g_offer.store(offer);
  // Clearing both flags makes the next Init choose anew; locks that already exist keep the form
  // they copied into native_.
  g_native.store(false);
  g_library_loaded.store(false);
}

RWLockLinux::RWLockLinux()
    : native_(false),
      lock_initialised_(false),
      critical_section_(nullptr),
      read_condition_(nullptr),
      write_condition_(nullptr),
      readers_active_(0),
      writer_active_(false),
      readers_waiting_(0),
      writers_waiting_(0) {}

RWLockLinux::~RWLockLinux() {
  // Destroying a pthread lock that was never initialised is undefined, hence the flag. In native
  // form the three pointers are null and deleting them does nothing.
  if (lock_initialised_) pthread_rwlock_destroy(&lock_);
  delete write_condition_;
  delete read_condition_;
  delete critical_section_;
}

int RWLockLinux::Init() {
  if (!g_library_loaded.load()) {
    const NativePrimitives offer = g_offer.load();
    // A library that cannot be loaded is looked for again by the next Init.
    if (offer != NativePrimitives::kLibraryMissing) {
      g_library_loaded.store(true);
      Trace::Add(kTraceStateInfo, kTraceUtility, -1, "Loaded Kernel.dll");
      if (offer == NativePrimitives::kAvailable) {
        Trace::Add(kTraceStateInfo, kTraceUtility, -1, "Loaded Simple RW Lock");
        g_native.store(true);
      }
    }
  }
  // Copied into the lock so that a release always takes the same branch as its acquire, even if
  // the process-wide choice is reset in between.
  native_ = g_native.load();
  if (native_) {
    // Writers are preferred, as in the emulation: a waiting writer holds off
    // new readers.
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    // This kind forbids nested read locks: a thread that takes a second one while a writer waits
    // can deadlock.
    pthread_rwlockattr_setkind_np(&attr,
                                  PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    const int result = pthread_rwlock_init(&lock_, &attr);
    pthread_rwlockattr_destroy(&attr);
    if (result != 0) return -1;
    lock_initialised_ = true;
    return 0;
  }
  critical_section_ = CriticalSectionWrapper::CreateCriticalSection();
  read_condition_ = ConditionVariableWrapper::CreateConditionVariable();
  write_condition_ = ConditionVariableWrapper::CreateConditionVariable();
  return 0;
}

void RWLockLinux::AcquireLockExclusive() {
  if (native_) {
    pthread_rwlock_wrlock(&lock_);
    return;
  }
  CriticalSectionScoped cs(critical_section_);
  if (writer_active_ || readers_active_ > 0) {
    // Counted before sleeping, since this count is what keeps new readers out. With two readers
    // active and one writer waiting, a third reader has to wait.
    ++writers_waiting_;
    // Tested again after each wake-up, because another writer may have taken the lock before this
    // thread got to run.
    while (writer_active_ || readers_active_ > 0) {
      write_condition_->Sleep(*critical_section_);
    }
    --writers_waiting_;
  }
  writer_active_ = true;
}

void RWLockLinux::ReleaseLockExclusive() {
  if (native_) {
    pthread_rwlock_unlock(&lock_);
    return;
  }
  CriticalSectionScoped cs(critical_section_);
  writer_active_ = false;
  // Writers go first, and one is enough as only one can hold the lock. Readers woken now would see
  // a waiting writer and go back to sleep; the last writer to release wakes them all together.
  if (writers_waiting_ > 0) {
    write_condition_->Wake();
  } else if (readers_waiting_ > 0) {
    read_condition_->WakeAll();
  }
}

void RWLockLinux::AcquireLockShared() {
  if (native_) {
    pthread_rwlock_rdlock(&lock_);
    return;
  }
  CriticalSectionScoped cs(critical_section_);
  if (writer_active_ || writers_waiting_ > 0) {
    ++readers_waiting_;
    while (writer_active_ || writers_waiting_ > 0) {
      read_condition_->Sleep(*critical_section_);
    }
    --readers_waiting_;
  }
  ++readers_active_;
}

void RWLockLinux::ReleaseLockShared() {
  if (native_) {
    pthread_rwlock_unlock(&lock_);
    return;
  }
  CriticalSectionScoped cs(critical_section_);
  --readers_active_;
  // Only the last reader to leave wakes a writer; an earlier wake-up would find readers still
  // active.
  if (readers_active_ == 0 && writers_waiting_ > 0) {
    write_condition_->Wake();
  }
}

}  // namespace morva
