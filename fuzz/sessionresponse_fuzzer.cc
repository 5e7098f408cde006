// The relay host's answer to a session request, as the HTTP allocator
// reads it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/p2p/client/httpportallocatorsession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > p2p::HttpPortAllocatorSessionBase::kMaxResponseBytes) return 0;
  p2p::ParseSessionResponse(
      std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
