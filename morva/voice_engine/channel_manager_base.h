// A registry of at most 32 items under the ids 0..31, whose items are made
// and deleted by the subclass. Accessors hold one read-write lock shared
// while they use items; a removal takes it exclusively, so it waits until no
// accessor holds any item. Lock order: the item lock before the read-write
// lock.
#ifndef MORVA_VOICE_ENGINE_CHANNEL_MANAGER_BASE_H_
#define MORVA_VOICE_ENGINE_CHANNEL_MANAGER_BASE_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/mapwrapper.h"
#include "morva/system/rwlockwrapper.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {
namespace voe {

class ChannelManagerBase {
 public:
  ChannelManagerBase();
  virtual ~ChannelManagerBase();

  ChannelManagerBase(const ChannelManagerBase&) = delete;
  ChannelManagerBase& operator=(const ChannelManagerBase&) = delete;

 protected:
  // A new item under the lowest free id; false when every id is taken or
  // NewItem gave null.
  bool CreateItem(int32_t& item_id);
  // Takes the item out of the registry once no accessor holds any item; null
  // for an unknown id. The caller deletes it.
  void* RemoveItem(int32_t item_id);
  // The item with a shared hold taken, or null (nothing held).
  void* GetItem(int32_t item_id) const;
  // Copies every (id, item) pair into |items| with one shared hold taken
  // when there is any.
  void GetItemPointers(MapWrapper* items) const;
  // Gives a shared hold back.
  void ReleaseItem() const;
  // The ids of the first min(capacity, items) items in id order; |count|
  // goes in as the capacity and comes out as the number written.
  void GetItemIds(int32_t* item_ids, int32_t& count) const;
  // Deletes every item; for the owner's destruction only.
  void DestroyAllItems();
  int32_t NumOfItems() const { return num_items_.load(std::memory_order_relaxed); }
  int32_t MaxNumOfItems() const { return kVoiceEngineMaxNumChannels; }

  virtual void* NewItem(int32_t item_id) = 0;
  virtual void DeleteItem(void* item) = 0;

 private:
  bool GetFreeItemId(int32_t& item_id);

  std::unique_ptr<CriticalSectionWrapper> item_lock_;
  MapWrapper items_;
  std::unique_ptr<RWLockWrapper> items_rw_lock_;
  bool free_item_id_[kVoiceEngineMaxNumChannels];
  std::atomic<int32_t> num_items_{0};
};

}  // namespace voe
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_CHANNEL_MANAGER_BASE_H_
