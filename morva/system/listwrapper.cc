/*
 * Links heap-allocated items, each holding a pointer or an unsigned value, into a doubly linked
 * list. Pushes take critical_section_ while they link, whereas removal goes through Erase, which
 * takes no lock. In an empty list first_ and last_ are both null, and size_ changes with each link
 * and unlink.
 */
#include "morva/system/listwrapper.h"

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/trace.h"

namespace morva {

ListItem::ListItem(const void* ptr)
    : next_(nullptr), prev_(nullptr), item_ptr_(ptr), item_(0) {}

ListItem::ListItem(unsigned int item)
    : next_(nullptr), prev_(nullptr), item_ptr_(nullptr), item_(item) {}

ListItem::~ListItem() {}

// Drops the const that the push added; an item made from an unsigned value gives null.
void* ListItem::GetItem() const { return const_cast<void*>(item_ptr_); }

unsigned int ListItem::GetUnsignedItem() const { return item_; }

ListWrapper::ListWrapper()
    : critical_section_(CriticalSectionWrapper::CreateCriticalSection()),
      first_(nullptr),
      last_(nullptr),
      size_(0) {}

ListWrapper::~ListWrapper() {
  // Leftover items are reported in one trace line, since their pointees may still need freeing.
  // Erase then moves first_ on until it is null.
  if (!Empty()) {
    Trace::Add(kTraceMemory, kTraceUtility, -1,
               "Potential memory leak in ListWrapper");
    while (first_) Erase(first_);
  }
  delete critical_section_;
}

bool ListWrapper::Empty() const { return !first_ && !last_; }

unsigned int ListWrapper::GetSize() const { return size_; }

int ListWrapper::PushBack(const void* ptr) {
  // The item is allocated before the lock is taken, so the lock covers just the linking.
  PushBackImpl(new ListItem(ptr));
  return 0;
}

int ListWrapper::PushBackUnsigned(unsigned int item_id) {
  PushBackImpl(new ListItem(item_id));
  return 0;
}

int ListWrapper::PushFront(const void* ptr) {
  PushFrontImpl(new ListItem(ptr));
  return 0;
}

void ListWrapper::PushBackImpl(ListItem* item) {
  CriticalSectionScoped lock(critical_section_);
  if (!last_) {
    first_ = item;
  } else {
    last_->next_ = item;
    item->prev_ = last_;
  }
  last_ = item;
  ++size_;
}

void ListWrapper::PushFrontImpl(ListItem* item) {
  CriticalSectionScoped lock(critical_section_);
  if (!first_) {
    last_ = item;
  } else {
    first_->prev_ = item;
    item->next_ = first_;
  }
  first_ = item;
  ++size_;
}

int ListWrapper::PopFront() { return Erase(first_); }

ListItem* ListWrapper::First() const { return first_; }

ListItem* ListWrapper::Next(ListItem* item) const {
  return item ? item->next_ : nullptr;
}

// The item must belong to this list and is gone afterwards, so a walk has to fetch Next before
// erasing. A missing neighbour means the item is at that end: erasing a sole item sets first_ and
// last_ to null.
int ListWrapper::Erase(ListItem* item) {
  if (!item) return -1;
  if (item->prev_) {
    item->prev_->next_ = item->next_;
  } else {
    first_ = item->next_;
  }
  if (item->next_) {
    item->next_->prev_ = item->prev_;
  } else {
    last_ = item->prev_;
  }
  --size_;
  delete item;
  return 0;
}

}  // namespace morva
