/*
 * Keeps heap-allocated items in a std::map keyed by id, so a walk from First through Next runs in
 * ascending id order. Insert allocates an item or updates the one stored, and EraseId is where
 * items are deleted: Erase and the destructor both end there.
 */
#include "morva/system/mapwrapper.h"

#include "morva/system/trace.h"

namespace morva {

MapItem::MapItem(int id, void* ptr) : item_id_(id), item_pointer_(ptr) {}

MapItem::~MapItem() {}

int MapItem::GetId() const { return item_id_; }

void* MapItem::GetItem() const { return item_pointer_; }

MapWrapper::MapWrapper() {}

MapWrapper::~MapWrapper() {
  if (!map_.empty()) {
    Trace::Add(kTraceMemory, kTraceUtility, -1,
               "Potential memory leak in MapWrapper");
    while (MapItem* item = First()) Erase(item);
  }
}

int MapWrapper::Insert(int id, void* ptr) {
  // One lookup serves both cases: the null placeholder means an item is allocated only when the id
  // turns out to be new.
  auto [it, inserted] = map_.emplace(id, nullptr);
  if (inserted) {
    it->second = new MapItem(id, ptr);
  } else {
    // Reuse the stored item: replacing it would leak it, and callers that
    // hold it from Find keep a valid item.
    it->second->item_pointer_ = ptr;
  }
  return 0;
}

int MapWrapper::Erase(MapItem* item) {
  if (!item) return -1;
  return EraseId(item->GetId());
}

int MapWrapper::EraseId(int id) {
  auto it = map_.find(id);
  if (it == map_.end()) return -1;
  delete it->second;
  map_.erase(it);
  return 0;
}

MapItem* MapWrapper::First() const {
  return map_.empty() ? nullptr : map_.begin()->second;
}

MapItem* MapWrapper::Last() const {
  return map_.empty() ? nullptr : map_.rbegin()->second;
}

MapItem* MapWrapper::Next(MapItem* item) const {
  if (!item) return nullptr;
  // Searches by id, not by address, so |item| must still be alive: when erasing during a walk,
  // call Next first.
  auto it = map_.find(item->GetId());
  if (it == map_.end()) return nullptr;
  ++it;
  return it == map_.end() ? nullptr : it->second;
}

MapItem* MapWrapper::Find(int id) const {
  auto it = map_.find(id);
  return it == map_.end() ? nullptr : it->second;
}

int MapWrapper::Size() const { return static_cast<int>(map_.size()); }

}  // namespace morva
