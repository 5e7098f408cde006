// The application's receiver of a render stream's frames in a raw format.
#ifndef MORVA_VIDEO_ENGINE_EXTERNALRENDERER_H_
#define MORVA_VIDEO_ENGINE_EXTERNALRENDERER_H_

#include <cstdint>

namespace morva {

class ExternalRenderer {
 public:
  virtual int FrameSizeChange(unsigned int width, unsigned int height,
                              unsigned int numberOfStreams) = 0;
  virtual int DeliverFrame(unsigned char* buffer, int bufferSize,
                           uint32_t timeStamp, int64_t renderTime) = 0;

 protected:
  virtual ~ExternalRenderer() = default;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_EXTERNALRENDERER_H_
