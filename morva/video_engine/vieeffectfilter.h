// An application's filter that changes raw I420 frames in place.
#ifndef MORVA_VIDEO_ENGINE_VIEEFFECTFILTER_H_
#define MORVA_VIDEO_ENGINE_VIEEFFECTFILTER_H_

#include <cstdint>

namespace morva {

class ViEEffectFilter {
 public:
  // Its result is not used.
  virtual int Transform(int size, unsigned char* frameBuffer,
                        unsigned int timeStamp90KHz, unsigned int width,
                        unsigned int height) = 0;

 protected:
  virtual ~ViEEffectFilter() = default;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEEFFECTFILTER_H_
