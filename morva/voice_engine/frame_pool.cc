/*
 * Recycles audio frames through a linked list threaded through the entries themselves, so listing
 * a frame needs no allocation. Creation and deletion happen outside the lock.
 */
#include "morva/voice_engine/frame_pool.h"

#include <new>

namespace morva {

FramePool::~FramePool() { Empty(); }

int32_t FramePool::PopMemory(AudioFrame*& frame) {
  Entry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    entry = head_;
    if (entry != nullptr) head_ = entry->next;
  }
  if (entry == nullptr) {
    entry = new (std::nothrow) Entry;
    if (entry == nullptr) {
      frame = nullptr;
      return -1;
    }
    ++created_;
  }
  entry->next = nullptr;
  ++outstanding_;
  frame = entry;
  return 0;
}

int32_t FramePool::PushMemory(AudioFrame*& frame) {
  if (frame == nullptr) return -1;
  // The downcast holds only for frames that PopMemory made, since those are really Entry objects.
  Entry* entry = static_cast<Entry*>(frame);
  frame = nullptr;
  const int32_t outstanding = --outstanding_;
  const int32_t created = created_.load();
  const int32_t free = created - outstanding;
  if (free < 0) {
    delete entry;
    return -1;
  }
  // With 4 created, a return that leaves 3 out makes 1 free, below 2, so it is listed; one that
  // leaves 2 out is deleted.
  if (free >= created / 2) {
    delete entry;
    --created_;
    return 0;
  }
  std::lock_guard<std::mutex> lock(lock_);
  entry->next = head_;
  head_ = entry;
  return 0;
}

int32_t FramePool::Empty() {
  Entry* list = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    list = head_;
    head_ = nullptr;
  }
  int32_t count = 0;
  while (list != nullptr) {
    Entry* next = list->next;
    delete list;
    --created_;
    ++count;
    list = next;
  }
  return count;
}

}  // namespace morva
