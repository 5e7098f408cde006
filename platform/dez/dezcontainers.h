// The video-conferencing kit's containers: strings, vectors, a double-ended
// queue and a 32-bit bit set. Everything they own comes from their
// allocator; every operation that allocates can fail, and a failed one
// leaves the container as it was.
//
// Vector elements are copied and destroyed through DezElementOps<T>: plain
// values by their copy constructor; a kit record whose copy allocates
// specialises it with its own copy (which may fail) and destruct.
#ifndef PLATFORM_DEZ_DEZCONTAINERS_H_
#define PLATFORM_DEZ_DEZCONTAINERS_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/dez/dezkit.h"

namespace platform {

// ---- strings ----

// Characters are null while empty, else followed by a zero; the block holds
// capacity + 1 bytes. A string may hold raw bytes (zeros included).
struct DezString {
  const DezAllocator* allocator;
  char* chars;
  uint32_t length;
  uint32_t capacity;
};

DezString* DezStringConstruct(DezString* s, const DezAllocator* allocator);
// Null (nothing to destroy) when there is no memory.
DezString* DezStringConstructFromText(DezString* s, const char* text,
                                      const DezAllocator* allocator);
DezString* DezStringConstructCopy(DezString* s, const DezString* from);
void DezStringDestruct(DezString* s);
// Replaces the contents by |n| bytes; false (unchanged) without memory.
bool DezStringAssign(DezString* s, const void* bytes, size_t n);
bool DezStringAssignText(DezString* s, const char* text);
bool DezStringAssignString(DezString* s, const DezString* from);
// The characters, "" for an empty string.
const char* DezStringGet(const DezString* s);
uint32_t DezStringLength(const DezString* s);
bool DezStringEquals(const DezString* s, const char* text);
// Compares ignoring the case of ASCII letters.
bool DezStringEqualsIgnoreCase(const DezString* s, const char* text);

// ---- vectors ----

template <typename T>
struct DezElementOps {
  static bool Copy(T* to, const T* from) {
    new (to) T(*from);
    return true;
  }
  static void Destroy(T* element) { element->~T(); }
};

// The element operations of a kit record that has a copy construct (null
// on failure) and a destruct:
//   template <> struct DezElementOps<R> : DezRecordElementOps<R, &RCopy, &RDestruct> {};
template <typename T, T* (*ConstructCopy)(T*, const T*), void (*Destruct)(T*)>
struct DezRecordElementOps {
  static bool Copy(T* to, const T* from) { return ConstructCopy(to, from) != nullptr; }
  static void Destroy(T* element) { Destruct(element); }
};

template <typename T>
struct DezVector {
  const DezAllocator* allocator;
  T* begin;
  T* end;
  T* end_of_storage;
};

template <typename T>
size_t DezVectorSize(const DezVector<T>* v) {
  return static_cast<size_t>(v->end - v->begin);
}
template <typename T>
size_t DezVectorCapacity(const DezVector<T>* v) {
  return static_cast<size_t>(v->end_of_storage - v->begin);
}
template <typename T>
T* DezVectorAt(DezVector<T>* v, size_t i) {
  return v->begin + i;
}
template <typename T>
const T* DezVectorAt(const DezVector<T>* v, size_t i) {
  return v->begin + i;
}

template <typename T>
DezVector<T>* DezVectorConstruct(DezVector<T>* v, const DezAllocator* allocator) {
  v->allocator = allocator;
  v->begin = v->end = v->end_of_storage = nullptr;
  return v;
}

namespace dez_internal {
// Copies |count| elements into |storage|; on a failed copy the copied ones
// are destroyed and false returned.
template <typename T>
bool DezVectorCopyInto(T* storage, const T* from, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!DezElementOps<T>::Copy(storage + i, from + i)) {
      while (i > 0) DezElementOps<T>::Destroy(storage + --i);
      return false;
    }
  }
  return true;
}
template <typename T>
T* DezVectorAllocate(const DezAllocator* allocator, size_t count) {
  if (count == 0) return nullptr;
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(DezAllocate(allocator, count * sizeof(T)));
}
template <typename T>
void DezVectorFreeStorage(DezVector<T>* v) {
  if (v->begin != nullptr) DezRelease(v->allocator, v->begin, DezVectorCapacity(v) * sizeof(T));
  v->begin = v->end = v->end_of_storage = nullptr;
}
}  // namespace dez_internal

template <typename T>
void DezVectorClear(DezVector<T>* v) {
  while (v->end != v->begin) DezElementOps<T>::Destroy(--v->end);
}

template <typename T>
void DezVectorDestruct(DezVector<T>* v) {
  DezVectorClear(v);
  dez_internal::DezVectorFreeStorage(v);
}

// Exactly the source's count is allocated. Null (nothing to destroy) on
// failure.
template <typename T>
DezVector<T>* DezVectorConstructCopy(DezVector<T>* v, const DezVector<T>* from) {
  DezVectorConstruct(v, from->allocator);
  const size_t n = DezVectorSize(from);
  if (n == 0) return v;
  T* storage = dez_internal::DezVectorAllocate<T>(v->allocator, n);
  if (storage == nullptr) return nullptr;
  if (!dez_internal::DezVectorCopyInto(storage, from->begin, n)) {
    DezRelease(v->allocator, storage, n * sizeof(T));
    return nullptr;
  }
  v->begin = storage;
  v->end = v->end_of_storage = storage + n;
  return v;
}

// Capacity for at least |n| elements (exactly |n| when it grows).
template <typename T>
bool DezVectorReserve(DezVector<T>* v, size_t n) {
  if (n <= DezVectorCapacity(v)) return true;
  T* storage = dez_internal::DezVectorAllocate<T>(v->allocator, n);
  if (storage == nullptr) return false;
  const size_t count = DezVectorSize(v);
  if (!dez_internal::DezVectorCopyInto(storage, v->begin, count)) {
    DezRelease(v->allocator, storage, n * sizeof(T));
    return false;
  }
  DezVectorDestruct(v);
  v->begin = storage;
  v->end = storage + count;
  v->end_of_storage = storage + n;
  return true;
}

// A full vector grows to twice its count (2 when empty).
template <typename T>
bool DezVectorPushBack(DezVector<T>* v, const T* element) {
  if (v->end == v->end_of_storage) {
    const size_t count = DezVectorSize(v);
    if (count > SIZE_MAX / 2 / sizeof(T)) return false;
    // |element| may live in the vector: copy it before the storage moves.
    if (count > 0 && element >= v->begin && element < v->end) {
      const size_t index = static_cast<size_t>(element - v->begin);
      if (!DezVectorReserve(v, count * 2)) return false;
      element = v->begin + index;
    } else if (!DezVectorReserve(v, count == 0 ? 2 : count * 2)) {
      return false;
    }
  }
  if (!DezElementOps<T>::Copy(v->end, element)) return false;
  ++v->end;
  return true;
}

// The destination made equal to the source; on failure false with the
// destination emptied (still destroyable).
template <typename T>
bool DezVectorAssign(DezVector<T>* to, const DezVector<T>* from) {
  if (to == from) return true;
  const size_t n = DezVectorSize(from);
  if (n <= DezVectorCapacity(to)) {
    size_t i = 0;
    const size_t common = n < DezVectorSize(to) ? n : DezVectorSize(to);
    for (; i < common; ++i) {
      DezElementOps<T>::Destroy(to->begin + i);
      if (!DezElementOps<T>::Copy(to->begin + i, from->begin + i)) {
        // Close the hole, then empty the vector.
        for (size_t j = i + 1; j < DezVectorSize(to); ++j) DezElementOps<T>::Destroy(to->begin + j);
        to->end = to->begin + i;
        DezVectorClear(to);
        return false;
      }
    }
    while (DezVectorSize(to) > n) DezElementOps<T>::Destroy(--to->end);
    for (; i < n; ++i) {
      if (!DezElementOps<T>::Copy(to->end, from->begin + i)) {
        DezVectorClear(to);
        return false;
      }
      ++to->end;
    }
    return true;
  }
  DezVectorDestruct(to);
  T* storage = dez_internal::DezVectorAllocate<T>(to->allocator, n);
  if (storage == nullptr) return false;
  if (!dez_internal::DezVectorCopyInto(storage, from->begin, n)) {
    DezRelease(to->allocator, storage, n * sizeof(T));
    return false;
  }
  to->begin = storage;
  to->end = to->end_of_storage = storage + n;
  return true;
}

// Removes element |i|: every later element moves down by one.
template <typename T>
bool DezVectorErase(DezVector<T>* v, size_t i) {
  const size_t n = DezVectorSize(v);
  if (i >= n) return false;
  for (size_t j = i; j + 1 < n; ++j) {
    DezElementOps<T>::Destroy(v->begin + j);
    if (!DezElementOps<T>::Copy(v->begin + j, v->begin + j + 1)) {
      // Keep the vector well formed: drop the failed position's tail.
      for (size_t k = j + 1; k < n; ++k) DezElementOps<T>::Destroy(v->begin + k);
      v->end = v->begin + j;
      return false;
    }
  }
  DezElementOps<T>::Destroy(--v->end);
  return true;
}

// |count| copies of |value| in place of the contents: a new block of exactly
// |count| elements when it must grow. False (unchanged) on failure.
template <typename T>
bool DezVectorAssignFill(DezVector<T>* v, size_t count, const T* value) {
  DezVector<T> filled;
  DezVectorConstruct(&filled, v->allocator);
  if (!DezVectorReserve(&filled, count)) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!DezVectorPushBack(&filled, value)) {
      DezVectorDestruct(&filled);
      return false;
    }
  }
  DezVectorDestruct(v);
  *v = filled;
  return true;
}

template <typename T>
void DezVectorSwap(DezVector<T>* a, DezVector<T>* b) {
  DezVector<T> t = *a;
  *a = *b;
  *b = t;
}

// ---- double-ended queue (plain values) ----

template <typename T>
struct DezDeque {
  static_assert(std::is_trivially_copyable<T>::value, "a deque holds plain values");
  const DezAllocator* allocator;
  T* items;
  size_t capacity;
  size_t head;
  size_t count;
};

template <typename T>
DezDeque<T>* DezDequeConstruct(DezDeque<T>* d, const DezAllocator* allocator) {
  d->allocator = allocator;
  d->items = nullptr;
  d->capacity = d->head = d->count = 0;
  return d;
}
template <typename T>
void DezDequeDestruct(DezDeque<T>* d) {
  if (d->items != nullptr) DezRelease(d->allocator, d->items, d->capacity * sizeof(T));
  d->items = nullptr;
  d->capacity = d->head = d->count = 0;
}
template <typename T>
size_t DezDequeSize(const DezDeque<T>* d) {
  return d->count;
}
template <typename T>
void DezDequeClear(DezDeque<T>* d) {
  d->head = d->count = 0;
}
// Element |i| from the front.
template <typename T>
T* DezDequeAt(DezDeque<T>* d, size_t i) {
  return d->items + (d->head + i) % d->capacity;
}
template <typename T>
const T* DezDequeAt(const DezDeque<T>* d, size_t i) {
  return d->items + (d->head + i) % d->capacity;
}
// Room for at least |n| values; false (unchanged) without memory.
template <typename T>
bool DezDequeReserve(DezDeque<T>* d, size_t n) {
  if (n <= d->capacity) return true;
  if (n > SIZE_MAX / sizeof(T)) return false;
  T* items = static_cast<T*>(DezAllocate(d->allocator, n * sizeof(T)));
  if (items == nullptr) return false;
  for (size_t i = 0; i < d->count; ++i) items[i] = *DezDequeAt(d, i);
  if (d->items != nullptr) DezRelease(d->allocator, d->items, d->capacity * sizeof(T));
  d->items = items;
  d->capacity = n;
  d->head = 0;
  return true;
}
// A full queue doubles its room (4 when it has none); false without memory.
template <typename T>
bool DezDequePushBack(DezDeque<T>* d, const T& value) {
  if (d->count == d->capacity &&
      !DezDequeReserve(d, d->capacity == 0 ? size_t{4} : d->capacity * 2)) {
    return false;
  }
  d->items[(d->head + d->count) % d->capacity] = value;
  ++d->count;
  return true;
}
template <typename T>
bool DezDequePopFront(DezDeque<T>* d) {
  if (d->count == 0) return false;
  d->head = (d->head + 1) % d->capacity;
  --d->count;
  return true;
}

// ---- 32-bit bit set ----

struct DezBitSet32 {
  uint32_t bits;
};
inline void DezBitSet32Construct(DezBitSet32* set) { set->bits = 0; }
// Bits outside 0..31 are never set.
inline bool DezBitSet32Set(DezBitSet32* set, int bit) {
  if (bit < 0 || bit > 31) return false;
  set->bits |= 1u << bit;
  return true;
}
inline void DezBitSet32Clear(DezBitSet32* set, int bit) {
  if (bit >= 0 && bit <= 31) set->bits &= ~(1u << bit);
}
inline bool DezBitSet32Test(const DezBitSet32* set, int bit) {
  return bit >= 0 && bit <= 31 && (set->bits >> bit) & 1u;
}
// The lowest clear bit from |from| on, or -1.
int DezBitSet32FindFirstClear(const DezBitSet32* set, int from);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZCONTAINERS_H_
