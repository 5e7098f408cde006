// The test-adapter fixture reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/netadapters.h"

// Hands the input to the fixture parser and ignores the outcome. Input longer than
// kMaxAdapterFixtureBytes returns early; input of exactly that length is still parsed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > platform::kMaxAdapterFixtureBytes) return 0;
  std::vector<platform::NetworkAdapter> adapters;
  std::string error;
  platform::ParseAdapterFixture(
      std::string(reinterpret_cast<const char*>(data), size), &adapters,
      &error);
  return 0;
}
