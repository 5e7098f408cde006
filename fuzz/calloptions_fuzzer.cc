// Page call options: typing parameters, encoder configurations and static
// view lists.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/jsonfuzzinput.h"
#include "vesk/vernostin/calloptionsjson.h"
#include "vesk/vernostin/experimentset.h"

// Parses the input as JSON once, then gives the same value to four readers in turn, each filling a
// fresh object. Their results go unchecked, and input that ParseFuzzInputAsJson refuses ends the
// run before any reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value value;
  if (!ParseFuzzInputAsJson(data, size, &value)) return 0;
  ostin::TypingOptions typing;
  ostin::ParseTypingOptions(value, &typing);
  phone::VideoEncoderConfig config;
  ostin::ParseVideoCodecOptions(value, &config);
  std::vector<ostin::StaticVideoStream> views;
  ostin::ParseStaticVideoStreams(value, &views);
  ostin::ExperimentSet experiments;
  experiments.Update(value);
  (void)experiments.ToString();
  return 0;
}
