// Pre-encoded files as the media file module plays them: the codec byte
// checked against the codec the first byte picks, then length-prefixed
// frames into a buffer of the size the second byte picks, looping or not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "morva/media_file/mediafiletestsupport.h"
#include "morva/media_file/modulefileutility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  struct Codec {
    const char* name;
    int freq;
    int pacsize;
  };
  static const Codec kCodecs[] = {{"PCMU", 8000, 160}, {"PCMA", 8000, 160},
                                  {"ilbc", 8000, 240}, {"G722", 16000, 320},
                                  {"L16", 16000, 160}, {"isac", 32000, 960},
                                  {"opus", 48000, 960}};
  const Codec& c = kCodecs[(data[0] >> 1) % (sizeof(kCodecs) / sizeof(kCodecs[0]))];
  morva::CodecInst codec;
  std::strcpy(codec.plname, c.name);
  codec.plfreq = c.freq;
  codec.pacsize = c.pacsize;
  morva::mediafile_test::MemoryInStream in(
      morva::mediafile_test::Bytes(data + 2, data + size), data[0] & 1);
  morva::ModuleFileUtility utility(0);
  if (utility.InitPreEncodedReading(in, codec) != 0) return 0;
  std::vector<uint8_t> frame(static_cast<size_t>(data[1]) * 16);
  for (int i = 0; i < 64; ++i) {
    if (utility.ReadPreEncodedData(in, frame.data(), frame.size()) < 0) break;
  }
  return 0;
}
