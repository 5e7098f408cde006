// The one engine object: it is each of the engine's interface
// implementations, so that every interface pointer the application holds is
// a view of it.
#ifndef MORVA_VIDEO_ENGINE_VIDEOENGINEIMPL_H_
#define MORVA_VIDEO_ENGINE_VIDEOENGINEIMPL_H_

#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viebaseimpl.h"
#include "morva/video_engine/viecaptureimpl.h"
#include "morva/video_engine/viecodecimpl.h"
#include "morva/video_engine/vieencryptionimpl.h"
#include "morva/video_engine/vieimageprocessimpl.h"
#include "morva/video_engine/vienetworkimpl.h"
#include "morva/video_engine/vierenderimpl.h"
#include "morva/video_engine/viertprtcpimpl.h"

namespace morva {

// ViEBaseImpl must stay the first base. Bases are built in the order listed here, whatever the
// initialiser list says, and the other implementations take their shared data from it. Destruction
// runs the other way round, so that data is still there while they are torn down.
class VideoEngineImpl : public ViEBaseImpl,
                        public ViECodecImpl,
                        public ViECaptureImpl,
                        public ViEEncryptionImpl,
                        public ViEImageProcessImpl,
                        public ViENetworkImpl,
                        public ViERenderImpl,
                        public ViERTP_RTCPImpl,
                        public VideoEngine {
 public:
  // Passes the same shared data to the seven other implementations, so they work on common state.
  VideoEngineImpl()
      : ViECodecImpl(ViEBaseImpl::shared_data()),
        ViECaptureImpl(ViEBaseImpl::shared_data()),
        ViEEncryptionImpl(ViEBaseImpl::shared_data()),
        ViEImageProcessImpl(ViEBaseImpl::shared_data()),
        ViENetworkImpl(ViEBaseImpl::shared_data()),
        ViERenderImpl(ViEBaseImpl::shared_data()),
        ViERTP_RTCPImpl(ViEBaseImpl::shared_data()) {}
  // Public, unlike the destructor of VideoEngine, which is what lets Delete destroy the object.
  ~VideoEngineImpl() override = default;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIDEOENGINEIMPL_H_
