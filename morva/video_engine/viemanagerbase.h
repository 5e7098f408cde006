// The base of the engine's managers (channels, capture devices, render
// streams): API calls use an item under the manager's lock held shared for
// the length of one call; deleting an item takes it exclusively.
#ifndef MORVA_VIDEO_ENGINE_VIEMANAGERBASE_H_
#define MORVA_VIDEO_ENGINE_VIEMANAGERBASE_H_

#include <memory>

#include "morva/system/rwlockwrapper.h"

namespace morva {

class ViEManagerBase {
 public:
  ViEManagerBase();
  ~ViEManagerBase();

  ViEManagerBase(const ViEManagerBase&) = delete;
  ViEManagerBase& operator=(const ViEManagerBase&) = delete;

 private:
  friend class ViEManagerScopedBase;
  friend class ViEManagerWriteScoped;

  void ReadLockManager() const;
  void ReleaseLockManager() const;
  void WriteLockManager();
  void ReleaseWriteLockManager();

  std::unique_ptr<RWLockWrapper> instanceRwLock_;
};

// A scoped read access: the manager's lock held shared while it lives. The
// managers' own scoped accesses derive from it.
class ViEManagerScopedBase {
 public:
  explicit ViEManagerScopedBase(const ViEManagerBase& viEManager);
  ~ViEManagerScopedBase();

  ViEManagerScopedBase(const ViEManagerScopedBase&) = delete;
  ViEManagerScopedBase& operator=(const ViEManagerScopedBase&) = delete;

 protected:
  const ViEManagerBase* viEManager_;
};

// The exclusive access that deletion takes; it waits for every live read
// access of the manager to end.
class ViEManagerWriteScoped {
 public:
  explicit ViEManagerWriteScoped(ViEManagerBase& viEManager);
  ~ViEManagerWriteScoped();

  ViEManagerWriteScoped(const ViEManagerWriteScoped&) = delete;
  ViEManagerWriteScoped& operator=(const ViEManagerWriteScoped&) = delete;

 private:
  ViEManagerBase* viEManager_;
};

using ViEScopedWriteAccess = ViEManagerWriteScoped;

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEMANAGERBASE_H_
