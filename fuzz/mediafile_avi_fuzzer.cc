// AVI files as the media file module plays them: the headers, the checks of
// the video stream and the walk over the movie list by a video reader and
// an audio reader, looping or not (the first byte), through the file
// utility as the module opens them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "morva/media_file/mediafiletestsupport.h"
#include "morva/media_file/modulefileutility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  static const std::string path =
      "/tmp/mediafile_avi_fuzz_" + std::to_string(getpid()) + ".avi";
  morva::mediafile_test::WriteFileBytes(
      path, morva::mediafile_test::Bytes(data + 1, data + size));
  const bool loop = data[0] & 1;
  const bool videoOnly = data[0] & 2;
  // Small buffers now and then: chunks above them are skipped.
  const size_t capacity = (data[0] & 4) ? 16 : 65536;
  {
    morva::ModuleFileUtility utility(0);
    if (utility.InitAviReading(path.c_str(), videoOnly, loop) == 0) {
      std::vector<uint8_t> buffer(capacity);
      for (int i = 0; i < 32; ++i) {
        const int32_t video = utility.ReadAviVideoData(buffer.data(), buffer.size());
        const int32_t audio = utility.ReadAviAudioData(buffer.data(), buffer.size());
        if (video < 0 && audio < 0 && !loop) break;
      }
      morva::VideoCodec codec;
      utility.VideoCodecInst(codec);
    }
  }
  unlink(path.c_str());
  return 0;
}
