// The link fixture of a test: a JSON object that sets up one emulated link
// (platform/dez/dezlink.h),
//   {"rate_trace": "trace.txt", "delay_ms": 30, "loss": 0.02, "seed": 7,
//    "queue_bytes": 60000}
// "rate_trace" names a trace file of "ms kbit/s" lines (a relative name is
// taken from the fixture's folder) and is required; the other members keep
// the link's defaults when absent.
#ifndef PLATFORM_DEZ_DEZLINKFIXTURE_H_
#define PLATFORM_DEZ_DEZLINKFIXTURE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dez/dezlink.h"

namespace platform {

struct DezLinkFixture {
  std::string rate_trace;
  int64_t delay_ms = DezLinkConfig().delay_ms;
  double loss = DezLinkConfig().loss;
  uint32_t seed = DezLinkConfig().seed;
  size_t queue_bytes = DezLinkConfig().queue_bytes;
  std::vector<DezLinkStep> steps;  // the trace, once loaded

  // The link's configuration; it points into |steps|.
  DezLinkConfig Config() const;
};

// Parses the fixture's text (the trace is not read); false with |*error|
// saying what is wrong.
bool DezLinkParseFixture(const std::string& text, DezLinkFixture* fixture, std::string* error);
// Reads the fixture file |path| and its trace.
bool DezLinkLoadFixture(const std::string& path, DezLinkFixture* fixture, std::string* error);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZLINKFIXTURE_H_
