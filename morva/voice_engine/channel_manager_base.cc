/*
 * Hands out ids, stores the items behind them and keeps an item alive while someone uses it. The
 * item lock guards the map and the free flags. The read-write lock guards only the items'
 * lifetime, from a lookup until ReleaseItem.
 */
#include "morva/voice_engine/channel_manager_base.h"

namespace morva {
namespace voe {

ChannelManagerBase::ChannelManagerBase()
    : item_lock_(CriticalSectionWrapper::CreateCriticalSection()),
      items_rw_lock_(RWLockWrapper::CreateRWLock()) {
  for (bool& free_id : free_item_id_) free_id = true;
}

ChannelManagerBase::~ChannelManagerBase() = default;

bool ChannelManagerBase::GetFreeItemId(int32_t& item_id) {
  // CreateItem calls this with the item lock already held, so that lock must be one its owner can
  // enter again.
  CriticalSectionScoped cs(item_lock_.get());
  for (int32_t i = 0; i < kVoiceEngineMaxNumChannels; ++i) {
    if (free_item_id_[i]) {
      free_item_id_[i] = false;
      item_id = i;
      return true;
    }
  }
  return false;
}

bool ChannelManagerBase::CreateItem(int32_t& item_id) {
  void* item;
  {
    // The id is reserved before NewItem runs, since the item is built with it. Until the insertion
    // below, lookups of that id give null and NumOfItems does not count it.
    CriticalSectionScoped cs(item_lock_.get());
    if (!GetFreeItemId(item_id)) return false;
    item = NewItem(item_id);
    if (item == nullptr) {
      // The id goes back to the free ones: kept taken with no item behind
      // it, every failed creation would lose one of the channel ids for good.
      free_item_id_[item_id] = true;
      return false;
    }
  }
  CriticalSectionScoped cs(item_lock_.get());
  items_.Insert(item_id, item);
  num_items_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void* ChannelManagerBase::RemoveItem(int32_t item_id) {
  CriticalSectionScoped cs(item_lock_.get());
  // Waits here for the accessors with the item lock held, so new lookups and creations wait as
  // well until the removal is through.
  items_rw_lock_->AcquireLockExclusive();
  MapItem* map_item = items_.Find(item_id);
  if (map_item == nullptr) {
    items_rw_lock_->ReleaseLockExclusive();
    return nullptr;
  }
  void* item = map_item->GetItem();
  items_.Erase(map_item);
  free_item_id_[item_id] = true;
  num_items_.fetch_sub(1, std::memory_order_relaxed);
  items_rw_lock_->ReleaseLockExclusive();
  return item;
}

void* ChannelManagerBase::GetItem(int32_t item_id) const {
  CriticalSectionScoped cs(item_lock_.get());
  MapItem* map_item = items_.Find(item_id);
  if (map_item == nullptr) return nullptr;
  // Taken while the item lock is still held: a removal needs that lock too, so it cannot erase the
  // item between the lookup and the hold.
  items_rw_lock_->AcquireLockShared();
  return map_item->GetItem();
}

void ChannelManagerBase::GetItemPointers(MapWrapper* items) const {
  CriticalSectionScoped cs(item_lock_.get());
  // With an empty registry no hold is taken, so the caller must call ReleaseItem only if it got at
  // least one item.
  if (items_.Size() == 0) return;
  items_rw_lock_->AcquireLockShared();
  for (MapItem* it = items_.First(); it != nullptr; it = items_.Next(it)) {
    items->Insert(it->GetId(), it->GetItem());
  }
}

// Must not take the item lock: a waiting RemoveItem owns it, and neither side could then go on.
void ChannelManagerBase::ReleaseItem() const { items_rw_lock_->ReleaseLockShared(); }

void ChannelManagerBase::GetItemIds(int32_t* item_ids, int32_t& count) const {
  CriticalSectionScoped cs(item_lock_.get());
  int32_t written = 0;
  for (MapItem* it = items_.First(); it != nullptr && written < count; it = items_.Next(it)) {
    item_ids[written++] = it->GetId();
  }
  count = written;
}

// Does not take the read-write lock and so does not wait for accessors; none may be alive when
// this runs.
void ChannelManagerBase::DestroyAllItems() {
  CriticalSectionScoped cs(item_lock_.get());
  while (MapItem* it = items_.First()) {
    DeleteItem(it->GetItem());
    free_item_id_[it->GetId()] = true;
    items_.Erase(it);
    num_items_.fetch_sub(1, std::memory_order_relaxed);
  }
}

}  // namespace voe
}  // namespace morva
