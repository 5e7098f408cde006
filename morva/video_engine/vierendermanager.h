// The engine's render streams, one per render id (the id of the channel or
// capture device that feeds it), and the render modules they draw into, one
// per window.
#ifndef MORVA_VIDEO_ENGINE_VIERENDERMANAGER_H_
#define MORVA_VIDEO_ENGINE_VIERENDERMANAGER_H_

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_engine/viemanagerbase.h"

namespace morva {

class VideoRender;
class ViERenderer;

class ViERenderManager : public ViEManagerBase {
 public:
  explicit ViERenderManager(int32_t engineId);
  ~ViERenderManager();

  // 0, or -1 when a module already serves the module's window.
  int32_t RegisterVideoRenderModule(VideoRender& renderModule);
  // 0, or -1 while the module has streams or when it is not registered.
  int32_t DeRegisterVideoRenderModule(VideoRender& renderModule);

  // The new stream, or null.
  ViERenderer* AddRenderStream(const int32_t renderId, void* window,
                               const uint32_t zOrder, const float left,
                               const float top, const float right,
                               const float bottom);
  // 0, also when there is no such stream.
  int32_t RemoveRenderStream(int32_t renderId);

 private:
  friend class ViERenderManagerScoped;

  VideoRender* FindRenderModule(void* window);
  ViERenderer* ViERenderPtr(int32_t renderId) const;

  std::unique_ptr<CriticalSectionWrapper> listCritsect_;
  const int32_t engineId_;
  std::map<int32_t, ViERenderer*> streamToViERenderer_;
  std::list<VideoRender*> renderList_;
  bool useExternalRenderModule_ = false;
};

// The lookups of the render manager for one API call, under its shared lock.
class ViERenderManagerScoped : public ViEManagerScopedBase {
 public:
  explicit ViERenderManagerScoped(const ViERenderManager& vieRenderManager);
  ViERenderer* Renderer(int32_t renderId) const;
};

using ViEScopedRenderAccess = ViERenderManagerScoped;

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIERENDERMANAGER_H_
