// Every allocation of the process counted, for the benchmarks that report
// how many allocations their steady path makes. Included by exactly one
// file of a benchmark binary: it replaces the global operators new and
// delete.
#ifndef BENCH_ALLOCATION_COUNTER_BENCH_UTIL_H_
#define BENCH_ALLOCATION_COUNTER_BENCH_UTIL_H_

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// The replaced operators pair malloc with free; gcc sees
// the inlined default operator new instead and warns of a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
std::atomic<int64_t> benchAllocations{0};

void* operator new(size_t sizeA) {
  benchAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* pL = std::malloc(sizeA == 0 ? 1 : sizeA)) return pL;
  throw std::bad_alloc();
}
void* operator new[](size_t sizeA) { return operator new(sizeA); }
void* operator new(size_t sizeA, const std::nothrow_t&) noexcept {
  benchAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(sizeA == 0 ? 1 : sizeA);
}
void* operator new[](size_t sizeA, const std::nothrow_t& tagA) noexcept {
  return operator new(sizeA, tagA);
}
void operator delete(void* pA) noexcept { std::free(pA); }
void operator delete[](void* pA) noexcept { std::free(pA); }
void operator delete(void* pA, size_t) noexcept { std::free(pA); }
void operator delete[](void* pA, size_t) noexcept { std::free(pA); }
void operator delete(void* pA, const std::nothrow_t&) noexcept { std::free(pA); }
void operator delete[](void* pA, const std::nothrow_t&) noexcept { std::free(pA); }
#pragma GCC diagnostic pop

#endif  // BENCH_ALLOCATION_COUNTER_BENCH_UTIL_H_
