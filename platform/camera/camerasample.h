// The pictures of virtual cameras: a moving pattern or the frames of a Y4M
// file, made into samples of the connected media type.
#ifndef PLATFORM_CAMERA_CAMERASAMPLE_H_
#define PLATFORM_CAMERA_CAMERASAMPLE_H_

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/camera/dshow.h"

namespace platform {

// The I420 picture (4:2:0, chroma ((w + 1) / 2) x ((h + 1) / 2)) of frame
// |index| of the moving pattern.
void FillCameraPattern(int width, int height, uint32_t index,
                       std::vector<uint8_t>* i420);

// The bytes of a sample of |subtype| with |bitmap|'s size and orientation
// made from the I420 picture; false for a size the colour library refuses.
// DV subtypes carry YUY2; unknown FOURCCs carry the I420 bytes.
bool MakeCameraSample(const GUID& subtype, const BITMAPINFOHEADER& bitmap,
                      const std::vector<uint8_t>& i420,
                      std::vector<uint8_t>* sample);

// The frames of a Y4M file in a loop.
class Y4mFrameReader {
 public:
  // False when |path| gives no 4:2:0 stream of |width| x |height|.
  bool Open(const std::string& path, int width, int height);
  // The next frame (from the start again at the end); false when none.
  bool Next(std::vector<uint8_t>* i420);

 private:
  std::ifstream in_;
  std::streampos data_;
  size_t frame_bytes_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_CAMERA_CAMERASAMPLE_H_
