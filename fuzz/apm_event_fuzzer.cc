// Parses bytes as one debug-dump event, then re-encodes what was parsed and
// checks that the encoding parses back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "morva/audio_processing/debug_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  morva::audioproc::Event event;
  if (!event.ParsePartialFromArray(data, static_cast<int>(size))) return 0;
  std::string encoded;
  event.SerializeToString(&encoded);
  morva::audioproc::Event again;
  if (!again.ParsePartialFromArray(encoded.data(), static_cast<int>(encoded.size()))) abort();
  std::string twice;
  again.SerializeToString(&twice);
  if (twice != encoded) abort();
  return 0;
}
