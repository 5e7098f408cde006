// The array template that holds the elements of every array, image and
// vector class of the library.
#ifndef TARSEL_COMMON_ERT_TMPLARR_H_
#define TARSEL_COMMON_ERT_TMPLARR_H_

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// Largest block an array allocates, in bytes.
inline constexpr int64 ert_maxArrayBytes = INT32_MAX;

// Throws the library's allocation error for |unitsA| elements of
// |unitSizeA| bytes, naming |functionA|.
[[noreturn]] void ert_throwAllocationError(const char* functionA, int64 unitsA,
                                           int64 unitSizeA);

// Invariants: sizeE <= allocatedSizeE; with exactSizeE set they are equal
// after every size(); dataE is null exactly when nothing is allocated.
// Memory not owned (ownDataE false) is never freed by the array; the first
// reallocation replaces it by owned memory.
template <class Type>
class ert_TmplArr {
 public:
  ert_TmplArr() = default;
  ert_TmplArr(const ert_TmplArr& arrA) { operator=(arrA); }
  virtual ~ert_TmplArr() { free(); }

  ert_TmplArr& operator=(const ert_TmplArr& arrA) {
    if (&arrA == this) return *this;
    size(arrA.sizeE, false);
    copyElements(dataE, arrA.dataE, arrA.sizeE);
    return *this;
  }

  // Makes the array hold |sizeA| elements. It reallocates when the
  // allocation is too small, or with exactSizeE when the allocation differs;
  // |keepA| keeps the first elements across a reallocation. The allocation
  // otherwise never shrinks.
  void size(int32 sizeA, bool keepA = false) {
    if (sizeA < 0) {
      ert_throwAllocationError("void ert_TmplArr<Type>::size( int32 sizeA )",
                               sizeA, sizeof(Type));
    }
    if (allocatedSizeE < sizeA || (exactSizeE && sizeA != allocatedSizeE)) {
      if (!keepA) free();
      Type* blockL = allocate(sizeA);
      if (keepA) {
        copyElements(blockL, dataE, sizeE < sizeA ? sizeE : sizeA);
        free();
      }
      dataE = blockL;
      allocatedSizeE = sizeA;
      ownDataE = blockL != nullptr;
    }
    sizeE = sizeA;
  }
  int32 size() const { return sizeE; }

  // Destroys the elements and frees the block when owned; leaves the array
  // empty.
  void free() {
    if (ownDataE) delete[] dataE;
    dataE = nullptr;
    sizeE = 0;
    allocatedSizeE = 0;
    ownDataE = false;
  }

  Type& operator[](int32 indexA) { return dataE[indexA]; }
  const Type& operator[](int32 indexA) const { return dataE[indexA]; }

  Type* dataE = nullptr;
  int32 sizeE = 0;
  int32 allocatedSizeE = 0;
  bool exactSizeE = false;
  bool ownDataE = false;

 private:
  static Type* allocate(int32 sizeA) {
    if (sizeA <= 0) return nullptr;
    if (static_cast<int64>(sizeA) * static_cast<int64>(sizeof(Type)) >
        ert_maxArrayBytes) {
      ert_throwAllocationError("void ert_TmplArr<Type>::size( int32 sizeA )",
                               sizeA, sizeof(Type));
    }
    try {
      return new Type[sizeA];
    } catch (const std::bad_alloc&) {
      ert_throwAllocationError("void ert_TmplArr<Type>::size( int32 sizeA )",
                               sizeA, sizeof(Type));
    }
  }

  static void copyElements(Type* toA, const Type* fromA, int32 countA) {
    if (countA <= 0) return;
    if constexpr (std::is_trivially_copyable_v<Type>) {
      std::memcpy(toA, fromA, static_cast<size_t>(countA) * sizeof(Type));
    } else {
      for (int32 i = 0; i < countA; ++i) toA[i] = fromA[i];
    }
  }
};

#endif  // TARSEL_COMMON_ERT_TMPLARR_H_
