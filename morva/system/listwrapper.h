// Doubly linked list of pointers or unsigned values. Only adding takes the
// list's lock; threads that share a list guard reading, walking and erasing
// with a lock of their own. The list owns its items, not what they point to.
#ifndef MORVA_SYSTEM_LISTWRAPPER_H_
#define MORVA_SYSTEM_LISTWRAPPER_H_

#include <cstdint>

namespace morva {

class CriticalSectionWrapper;

class ListItem {
 public:
  explicit ListItem(const void* ptr);
  explicit ListItem(unsigned int item);
  virtual ~ListItem();

  ListItem(const ListItem&) = delete;
  ListItem& operator=(const ListItem&) = delete;

  void* GetItem() const;
  unsigned int GetUnsignedItem() const;

 private:
  friend class ListWrapper;

  ListItem* next_;
  ListItem* prev_;
  const void* item_ptr_;
  const unsigned int item_;
};

class ListWrapper {
 public:
  ListWrapper();
  virtual ~ListWrapper();

  ListWrapper(const ListWrapper&) = delete;
  ListWrapper& operator=(const ListWrapper&) = delete;

  // True when the list holds no item.
  bool Empty() const;
  unsigned int GetSize() const;

  // Each adds a new item under the list's lock and returns 0.
  int PushBack(const void* ptr);
  int PushBackUnsigned(unsigned int item_id);
  int PushFront(const void* ptr);

  // Erases the first item; -1 when the list is empty.
  int PopFront();

  // The first item, or null when the list is empty.
  ListItem* First() const;
  // The item after |item|; null at the end or for a null item.
  ListItem* Next(ListItem* item) const;

  // Unlinks and deletes |item| (not what it points to); -1 for a null item.
  int Erase(ListItem* item);

 private:
  void PushBackImpl(ListItem* item);
  void PushFrontImpl(ListItem* item);

  CriticalSectionWrapper* critical_section_;
  ListItem* first_;
  ListItem* last_;
  unsigned int size_;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_LISTWRAPPER_H_
