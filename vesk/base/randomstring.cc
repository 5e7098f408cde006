/*
 * Builds random strings, integers and doubles from bytes drawn through Rng(), which picks the test
 * source when one is installed and the lazily made system source otherwise. Strings reduce each
 * byte modulo the table size; ids take four bytes as they lie in memory, and the 64-bit, non-zero
 * and double forms build on such draws. The system source checks availability before its first
 * fill, so calling InitRandom beforehand is optional. Generator failures are logged and give an
 * empty string or a zero id.
 */
#include "vesk/base/randomstring.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/random.h"
#include "vesk/base/logging.h"

namespace vesk_base {

const char kRandomStringTable[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

// The 1 taken off is the terminating NUL. With 64 entries, each character answers to exactly 4 of
// the 256 byte values.
constexpr int kRandomStringTableSize = sizeof(kRandomStringTable) - 1;
static_assert(kRandomStringTableSize == 64,
              "each byte's low 6 bits must pick a character without bias");

// The system source is made on first use and never destroyed, so late users
// during shutdown still find it.
SystemRandomSource& SystemSource() {
  static SystemRandomSource* source = new SystemRandomSource();
  return *source;
}

std::atomic<RandomSource*> g_test_source{nullptr};

RandomSource& Rng() {
  RandomSource* test = g_test_source.load(std::memory_order_acquire);
  return test != nullptr ? *test : SystemSource();
}

}  // namespace

bool SystemRandomSource::Seed(const void* /*seed*/, size_t /*length*/) {
  // Only success is remembered: a failed check is repeated on the next call, while a loaded source
  // never asks the platform again.
  if (!loaded_.load(std::memory_order_acquire) &&
      platform::SystemRandomAvailable())
    loaded_.store(true, std::memory_order_release);
  return loaded_.load(std::memory_order_acquire);
}

bool SystemRandomSource::Fill(void* buffer, size_t length) {
  if (!loaded_.load(std::memory_order_acquire) && !Seed(nullptr, 0))
    return false;
  return platform::SystemRandomFill(buffer, length);
}

RandomSource* SetRandomSourceForTesting(RandomSource* source) {
  return g_test_source.exchange(source, std::memory_order_acq_rel);
}

bool InitRandom(const char* seed, size_t length) {
  if (!Rng().Seed(seed, length)) {
    LOG(LS_ERROR) << "Failed to init random generator!";
    return false;
  }
  return true;
}

bool InitRandom(int seed) {
  return InitRandom(reinterpret_cast<const char*>(&seed), sizeof(seed));
}

bool CreateRandomString(size_t length, const char* table, int table_size,
                        std::string* result) {
  // Clearing first means every failure return below leaves the string empty.
  result->clear();
  if (length == 0)
    return true;
  // A table without characters has nothing to pick from; the modulo below
  // would divide by zero.
  if (table == nullptr || table_size <= 0)
    return false;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[length]);
  if (!Rng().Fill(bytes.get(), length)) {
    LOG(LS_ERROR) << "Failed to generate random string!";
    return false;
  }
  result->reserve(length);
  for (size_t i = 0; i < length; ++i)
    result->push_back(table[bytes[i] % table_size]);
  return true;
}

bool CreateRandomString(size_t length, std::string* result) {
  return CreateRandomString(length, kRandomStringTable, kRandomStringTableSize,
                            result);
}

std::string CreateRandomString(size_t length) {
  std::string str;
  CreateRandomString(length, &str);
  return str;
}

namespace {

bool DrawId(uint32_t* id) {
  if (!Rng().Fill(id, sizeof(*id))) {
    LOG(LS_ERROR) << "Failed to generate random id!";
    // A defined value rather than whatever the buffer held.
    *id = 0;
    return false;
  }
  return true;
}

}  // namespace

uint32_t CreateRandomId() {
  uint32_t id;
  DrawId(&id);
  return id;
}

uint64_t CreateRandomId64() {
  // Separate statements fix which draw becomes the high half. The 64-bit type matters too, as
  // shifting a 32-bit value by 32 is undefined.
  const uint64_t high = CreateRandomId();
  const uint64_t low = CreateRandomId();
  return (high << 32) | low;
}

uint32_t CreateRandomNonZeroId() {
  uint32_t id;
  // A failed draw gives 0 for good: stop rather than spin on it.
  while (DrawId(&id) && id == 0) {
  }
  return id;
}

double CreateRandomDouble() {
  // The factor is 1 / (2^32 - 1), so the largest id maps to 1.0.
  return CreateRandomId() * 2.3283064370807974e-10;
}

}  // namespace vesk_base
