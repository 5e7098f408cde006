// 32-bit signed counter with interlocked increment and decrement.
#ifndef MORVA_SYSTEM_ATOMIC32_H_
#define MORVA_SYSTEM_ATOMIC32_H_

#include <atomic>
#include <cstdint>

namespace morva {

class Atomic32 {
 public:
  explicit Atomic32(int32_t initial_value = 0) : value_(initial_value) {}

  Atomic32(const Atomic32&) = delete;
  Atomic32& operator=(const Atomic32&) = delete;

  // Each returns the new value.
  int32_t operator++() { return value_.fetch_add(1) + 1; }
  int32_t operator--() { return value_.fetch_sub(1) - 1; }

  int32_t Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> value_;
  static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t),
                "one aligned 32-bit value");
};

}  // namespace morva

#endif  // MORVA_SYSTEM_ATOMIC32_H_
