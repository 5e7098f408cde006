// For tests: an AVI recorder whose thread steps are taken by the test, on
// the fake clock, and the video codecs it records with.
#ifndef MORVA_MEDIA_FILE_AVIRECORDERTESTSUPPORT_H_
#define MORVA_MEDIA_FILE_AVIRECORDERTESTSUPPORT_H_

#include <cstring>
#include <string>
#include <vector>

#include "morva/media_file/avirecorder.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"

namespace morva {
namespace mediafile_test {

class SteppedAviRecorder : public AviRecorder {
 public:
  SteppedAviRecorder() : AviRecorder(7, kFileFormatAvi) {}
  using AviRecorder::ProcessStep;
  using AviRecorder::WriteEncodedAudioData;

 protected:
  bool StartThread() override { return true; }
};

// The module's codec |name| ("VP8" or "I420") at the given size and rate.
inline VideoCodec AviTestCodec(const char* name, uint16_t width,
                               uint16_t height, uint8_t fps) {
  VideoCodec codec;
  VideoCodingModule::Codec(std::strcmp(name, "VP8") == 0 ? 0 : 1, &codec);
  codec.width = width;
  codec.height = height;
  codec.maxFramerate = fps;
  return codec;
}

// How many chunks of |tag| the file's movie list holds; "video" counts the
// video chunks, raw ("00db") or compressed ("00dc").
inline int CountAviChunks(const std::string& path, const std::string& tag) {
  int count = 0;
  for (const RiffEntry& e : WalkRiff(ReadFileBytes(path))) {
    if (e.tag == tag || (tag == "video" && (e.tag == "00db" || e.tag == "00dc")))
      ++count;
  }
  return count;
}

}  // namespace mediafile_test
}  // namespace morva

#endif  // MORVA_MEDIA_FILE_AVIRECORDERTESTSUPPORT_H_
