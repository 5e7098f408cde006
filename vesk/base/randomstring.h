// Random strings and identifiers from the system's cryptographic generator.
#ifndef VESK_BASE_RANDOMSTRING_H_
#define VESK_BASE_RANDOMSTRING_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk_base {

// A source of random bytes.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual bool Seed(const void* seed, size_t length) = 0;
  virtual bool Fill(void* buffer, size_t length) = 0;
};

// The operating system's generator. The seed is ignored: Seed only makes
// sure the generator can be used, once; Fill does that first when needed.
class SystemRandomSource : public RandomSource {
 public:
  SystemRandomSource() = default;
  ~SystemRandomSource() override = default;

  bool Seed(const void* seed, size_t length) override;
  bool Fill(void* buffer, size_t length) override;

 private:
  // Set once the generator proved usable; threads may race to set it.
  std::atomic<bool> loaded_{false};
};

// The 64 characters of random strings by default.
extern const char kRandomStringTable[];

// Test hook: makes |source| the process-wide generator (null restores the
// system one) and returns the previous one. The caller keeps ownership.
RandomSource* SetRandomSourceForTesting(RandomSource* source);

// Prepares the process-wide generator. The seed does not make the numbers
// repeatable. False (and an error line) when the generator is unusable.
bool InitRandom(const char* seed, size_t length);
bool InitRandom(int seed);

// |length| characters, each the table character at (random byte modulo
// |table_size|). On a generator failure |result| is left empty and false is
// returned.
bool CreateRandomString(size_t length, const char* table, int table_size,
                        std::string* result);
// The same over kRandomStringTable.
bool CreateRandomString(size_t length, std::string* result);
// Empty after a generator failure.
std::string CreateRandomString(size_t length);

// Four random bytes in the machine's byte order; 0 after a generator failure
// (which is logged, not retried).
uint32_t CreateRandomId();
// Two ids: the first is the high half.
uint64_t CreateRandomId64();
// Draws until the id is not 0; 0 only when the generator fails.
uint32_t CreateRandomNonZeroId();
// An id scaled to [0, 1]; 0xFFFFFFFF gives exactly 1.0.
double CreateRandomDouble();

}  // namespace vesk_base

#endif  // VESK_BASE_RANDOMSTRING_H_
