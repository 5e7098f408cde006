// The one engine object: it is each of the engine's interface
// implementations, so that every interface pointer the application holds is
// a view of it. The implementations of the interfaces beyond the base join
// it as they are built.
#ifndef MORVA_VIDEO_ENGINE_VIDEOENGINEIMPL_H_
#define MORVA_VIDEO_ENGINE_VIDEOENGINEIMPL_H_

#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viebaseimpl.h"

namespace morva {

class VideoEngineImpl : public ViEBaseImpl, public VideoEngine {
 public:
  VideoEngineImpl() = default;
  ~VideoEngineImpl() override = default;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIDEOENGINEIMPL_H_
