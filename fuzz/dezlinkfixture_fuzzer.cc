// Link fixtures: a refused fixture explains itself; an accepted one has a
// trace name and values the link can take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dez/dezlinkfixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::DezLinkFixture fixture;
  std::string error;
  if (!platform::DezLinkParseFixture(text, &fixture, &error)) {
    if (error.rfind("link fixture: ", 0) != 0) abort();
    return 0;
  }
  if (fixture.rate_trace.empty() || !(fixture.loss >= 0.0 && fixture.loss <= 1.0) ||
      fixture.delay_ms < 0 || fixture.queue_bytes < 1500 || !fixture.steps.empty()) {
    abort();
  }
  return 0;
}
