/*
 * Turns a JSON fixture and the rate trace it names into the settings of an emulated link.
 * DezLinkLoadFixture reads the file, lets DezLinkParseFixture check the members, then finds and
 * parses the trace; Config presents the result to DezLinkStart. Both functions build a local
 * fixture and assign it at the end, so a failure leaves the caller's as it was.
 */
#include "platform/dez/dezlinkfixture.h"

#include <json/json.h>

#include "platform/fixturejson.h"
#include "platform/audio/virtualaudiofixture.h"

namespace platform {

namespace {

constexpr size_t kDezLinkFixtureMaxSteps = 4096;
constexpr int64_t kDezLinkFixtureMaxDelayMs = 10000;
constexpr int64_t kDezLinkFixtureMinQueue = 1500;
constexpr int64_t kDezLinkFixtureMaxQueue = 64 << 20;

}  // namespace

// The fixture must stay alive with |steps| unchanged until DezLinkStart has copied them.
DezLinkConfig DezLinkFixture::Config() const {
  DezLinkConfig config;
  config.queue_bytes = queue_bytes;
  config.delay_ms = delay_ms;
  config.loss = loss;
  config.seed = seed;
  config.steps = steps.data();
  config.step_count = steps.size();
  return config;
}

bool DezLinkParseFixture(const std::string& text, DezLinkFixture* fixture, std::string* error) {
  const std::string source = "link fixture";
  Json::Value root;
  if (!FixtureJson(text, source, &root, error)) return false;
  if (!root.isObject()) return FixtureFail(error, source, "not an object");
  DezLinkFixture out;
  // Preset with the default for an absent member. The range check keeps the value within 1500 to
  // 67108864, so the cast back loses nothing.
  int64_t queue = static_cast<int64_t>(out.queue_bytes);
  std::string why;
  if (!FixtureString(root, "rate_trace", &out.rate_trace, &why) ||
      !FixtureInt(root, "delay_ms", 0, kDezLinkFixtureMaxDelayMs, &out.delay_ms, &why) ||
      !FixtureNumber(root, "loss", &out.loss, &why) ||
      !FixtureUint(root, "seed", 0, UINT32_MAX, &out.seed, &why) ||
      !FixtureInt(root, "queue_bytes", kDezLinkFixtureMinQueue, kDezLinkFixtureMaxQueue, &queue,
                  &why)) {
    return FixtureFail(error, source, why);
  }
  if (out.rate_trace.empty()) return FixtureFail(error, source, "\"rate_trace\" is required");
  // Written so that NaN fails too.
  if (!(out.loss >= 0.0 && out.loss <= 1.0)) {
    return FixtureFail(error, source, "\"loss\" must be a number in 0-1");
  }
  out.queue_bytes = static_cast<size_t>(queue);
  *fixture = out;
  return true;
}

bool DezLinkLoadFixture(const std::string& path, DezLinkFixture* fixture, std::string* error) {
  std::string text, why;
  if (!FixtureReadFile(path, &text, &why)) return FixtureFail(error, "link fixture", why);
  DezLinkFixture out;
  if (!DezLinkParseFixture(text, &out, error)) return false;
  std::string trace_path = out.rate_trace;
  const size_t slash = path.rfind('/');
  // For "/a/b/link.json" the name "trace.txt" becomes "/a/b/trace.txt". A fixture path without a
  // slash leaves the name alone. Reading the first character relies on the parser having refused
  // an empty name.
  if (trace_path[0] != '/' && slash != std::string::npos) {
    trace_path = path.substr(0, slash + 1) + trace_path;
  }
  const std::string source = "rate trace " + trace_path;
  if (!FixtureReadFile(trace_path, &text, &why)) return FixtureFail(error, source, why);
  if (text.size() > kVirtualAudioMaxFixtureBytes) return FixtureFail(error, source, "too large");
  // The vector is opened to its full room for the parser to write into, then cut to the steps
  // found.
  out.steps.resize(kDezLinkFixtureMaxSteps);
  size_t count = 0;
  if (!DezLinkParseTraceSteps(text, out.steps.data(), out.steps.size(), &count, &why)) {
    return FixtureFail(error, source, why);
  }
  out.steps.resize(count);
  *fixture = std::move(out);
  return true;
}

}  // namespace platform
