// Compressed iLBC files as the media file module plays them: the header
// line, a start and a stop point and looping chosen by the first byte, the
// frames.
#include <cstddef>
#include <cstdint>

#include "morva/media_file/mediafiletestsupport.h"
#include "morva/media_file/modulefileutility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const uint8_t mode = data[0];
  morva::mediafile_test::MemoryInStream in(
      morva::mediafile_test::Bytes(data + 1, data + size), mode & 1);
  morva::ModuleFileUtility utility(0);
  if (utility.InitCompressedReading(in, (mode & 2) ? 40 : 0, (mode & 4) ? 90 : 0) != 0) {
    return 0;
  }
  uint8_t frame[64];
  for (int i = 0; i < 64; ++i) {
    if (utility.ReadCompressedData(in, frame, (mode & 8) ? 20 : sizeof(frame)) < 0) break;
  }
  return 0;
}
