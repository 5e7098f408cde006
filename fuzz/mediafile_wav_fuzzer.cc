// WAV files as the media file module plays them: the header parser, then
// blocks read as mono and as stereo, with a start and a stop point and
// looping chosen by the first byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "morva/media_file/mediafiletestsupport.h"
#include "morva/media_file/modulefileutility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const uint8_t mode = data[0];
  const bool loop = mode & 1;
  const bool stereo = mode & 2;
  const uint32_t start = (mode & 4) ? 20 : 0;
  const uint32_t stop = (mode & 8) ? 60 : 0;
  morva::mediafile_test::MemoryInStream in(
      morva::mediafile_test::Bytes(data + 1, data + size), loop);
  morva::ModuleFileUtility utility(0);
  if (utility.InitWavReading(in, start, stop) != 0) return 0;
  std::vector<uint8_t> left(morva::ModuleFileUtility::kWorkBufferSize);
  std::vector<uint8_t> right(morva::ModuleFileUtility::kWorkBufferSize);
  for (int i = 0; i < 64; ++i) {
    const int32_t n = stereo ? utility.ReadWavDataAsStereo(in, left.data(), right.data(),
                                                            right.size())
                             : utility.ReadWavDataAsMono(in, left.data(), left.size());
    if (n <= 0) break;
  }
  morva::CodecInst codec;
  utility.codec_info(codec);
  return 0;
}
