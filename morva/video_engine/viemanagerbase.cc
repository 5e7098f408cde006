/*
 * Ties the managers' reader-writer lock to object lifetime: the scoped classes acquire it in their
 * constructors and release it in their destructors, so an early return cannot leave it held.
 */
#include "morva/video_engine/viemanagerbase.h"

namespace morva {

ViEManagerBase::ViEManagerBase()
    : instanceRwLock_(RWLockWrapper::CreateRWLock()) {}

ViEManagerBase::~ViEManagerBase() = default;

void ViEManagerBase::ReadLockManager() const {
  instanceRwLock_->AcquireLockShared();
}

void ViEManagerBase::ReleaseLockManager() const {
  instanceRwLock_->ReleaseLockShared();
}

void ViEManagerBase::WriteLockManager() {
  instanceRwLock_->AcquireLockExclusive();
}

void ViEManagerBase::ReleaseWriteLockManager() {
  instanceRwLock_->ReleaseLockExclusive();
}

// Taking the lock in the base constructor means it is held before a derived access does its first
// lookup.
ViEManagerScopedBase::ViEManagerScopedBase(const ViEManagerBase& viEManager)
    : viEManager_(&viEManager) {
  viEManager_->ReadLockManager();
}

ViEManagerScopedBase::~ViEManagerScopedBase() {
  viEManager_->ReleaseLockManager();
}

ViEManagerWriteScoped::ViEManagerWriteScoped(ViEManagerBase& viEManager)
    : viEManager_(&viEManager) {
  viEManager_->WriteLockManager();
}

ViEManagerWriteScoped::~ViEManagerWriteScoped() {
  viEManager_->ReleaseWriteLockManager();
}

}  // namespace morva
