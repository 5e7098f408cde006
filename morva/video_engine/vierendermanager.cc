/*
 * Keeps the map from render id to stream and the list of render modules, and matches the two by
 * window. Adding a stream reuses the module of its window or creates one; removing a stream
 * deletes it and may destroy a module left without streams. A list lock guards both containers,
 * while the manager's shared and write access keeps a stream alive for a caller that is using it.
 */
#include "morva/video_engine/vierendermanager.h"

#include "morva/system/trace.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/vierenderer.h"
#include "morva/video_modules/video_render/videorender.h"

namespace morva {

ViERenderManager::ViERenderManager(int32_t engineId)
    : listCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      engineId_(engineId) {
  Trace::Add(kTraceMemory, kTraceVideo, ViETraceId(engineId),
             "ViERenderManager::ViERenderManager(engine_id: %d) - Constructor",
             engineId);
}

// Takes one id at a time and lets go of the list lock before removing it, because
// RemoveRenderStream gets write access first and the list lock second. The loop ends because that
// call erases the entry.
ViERenderManager::~ViERenderManager() {
  Trace::Add(kTraceMemory, kTraceVideo, ViETraceId(engineId_),
             "ViERenderManager Destructor, engine_id: %d", engineId_);
  while (true) {
    int32_t renderId = 0;
    {
      CriticalSectionScoped cs(listCritsect_.get());
      if (streamToViERenderer_.empty())
        break;
      renderId = streamToViERenderer_.begin()->first;
    }
    RemoveRenderStream(renderId);
  }
}

int32_t ViERenderManager::RegisterVideoRenderModule(VideoRender& renderModule) {
  void* window = renderModule.Window();
  // Registering the same module twice fails here too, since its own window is then found.
  if (VideoRender* current = FindRenderModule(window)) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
               "A module is already registered for this window (window=%p, "
               "current module=%p, registrant module=%p.",
               window, static_cast<void*>(current),
               static_cast<void*>(&renderModule));
    return -1;
  }
  CriticalSectionScoped cs(listCritsect_.get());
  renderList_.push_back(&renderModule);
  // Keeps RemoveRenderStream from destroying a module that belongs to the caller.
  useExternalRenderModule_ = true;
  return 0;
}

int32_t ViERenderManager::DeRegisterVideoRenderModule(
    VideoRender& renderModule) {
  // Looked at before the list, so a module with streams gets this error whether it is registered
  // or not.
  const uint32_t streams = renderModule.GetNumIncomingRenderStreams();
  if (streams != 0) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
               "There are still %d streams in this module, cannot de-register",
               static_cast<int>(streams));
    return -1;
  }
  CriticalSectionScoped cs(listCritsect_.get());
  for (auto it = renderList_.begin(); it != renderList_.end(); ++it) {
    if (*it == &renderModule) {
      renderList_.erase(it);
      return 0;
    }
  }
  Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
             "Module not registered");
  return -1;
}

ViERenderer* ViERenderManager::AddRenderStream(const int32_t renderId,
                                               void* window,
                                               const uint32_t zOrder,
                                               const float left,
                                               const float top,
                                               const float right,
                                               const float bottom) {
  CriticalSectionScoped cs(listCritsect_.get());
  // Tested under the same lock as the insertion below, so two calls with one id cannot both add a
  // stream.
  if (streamToViERenderer_.count(renderId)) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
               "Render stream already exists");
    return nullptr;
  }
  // FindRenderModule enters the list lock that is already held here, so that lock must allow
  // re-entry by its thread. A module registered by the caller is found the same way as one created
  // below.
  VideoRender* renderModule = FindRenderModule(window);
  if (!renderModule) {
    renderModule = VideoRender::CreateVideoRender(ViETraceId(engineId_),
                                                  window, false);
    if (!renderModule) {
      Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_),
                 "Could not create new render module");
      return nullptr;
    }
    renderList_.push_back(renderModule);
  }
  ViERenderer* vieRenderer = ViERenderer::CreateViERenderer(
      renderId, engineId_, *renderModule, *this, zOrder, left, top, right,
      bottom);
  if (!vieRenderer) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(engineId_, renderId),
               "Could not create new render stream");
    return nullptr;
  }
  // The map owns the stream from here on; RemoveRenderStream deletes it.
  streamToViERenderer_[renderId] = vieRenderer;
  return vieRenderer;
}

int32_t ViERenderManager::RemoveRenderStream(const int32_t renderId) {
  // Waits until no ViERenderManagerScoped is left, as one may still be using the renderer deleted
  // below.
  ViEScopedWriteAccess writeAccess(*this);
  CriticalSectionScoped cs(listCritsect_.get());
  auto it = streamToViERenderer_.find(renderId);
  if (it == streamToViERenderer_.end()) {
    Trace::Add(kTraceWarning, kTraceVideo, ViETraceId(engineId_),
               "No renderer for this stream found, channel_id");
    return 0;
  }
  ViERenderer* vieRenderer = it->second;
  // Fetched now because the module is needed after its stream is gone.
  VideoRender& renderer = vieRenderer->RenderModule();
  delete vieRenderer;
  streamToViERenderer_.erase(it);
  // Counted after the delete, so the last stream of a module no longer counts. With streams 1 and
  // 2 on one window, removing 1 leaves a count of 1 and the module stays; removing 2 brings it to
  // 0.
  if (!useExternalRenderModule_ && renderer.GetNumIncomingRenderStreams() == 0) {
    renderList_.remove(&renderer);
    VideoRender::DestroyVideoRender(&renderer);
  }
  return 0;
}

VideoRender* ViERenderManager::FindRenderModule(void* window) {
  CriticalSectionScoped cs(listCritsect_.get());
  for (VideoRender* module : renderList_) {
    if (module->Window() == window)
      return module;
  }
  return nullptr;
}

// The list lock ends with the return, so it does not protect the pointer handed out. The shared
// access of ViERenderManagerScoped does, which is why the lookup is private and reached through
// that friend.
ViERenderer* ViERenderManager::ViERenderPtr(int32_t renderId) const {
  CriticalSectionScoped cs(listCritsect_.get());
  auto it = streamToViERenderer_.find(renderId);
  return it == streamToViERenderer_.end() ? nullptr : it->second;
}

ViERenderManagerScoped::ViERenderManagerScoped(
    const ViERenderManager& vieRenderManager)
    : ViEManagerScopedBase(vieRenderManager) {}

ViERenderer* ViERenderManagerScoped::Renderer(int32_t renderId) const {
  // The cast holds because the constructor accepts nothing but a ViERenderManager.
  return static_cast<const ViERenderManager*>(viEManager_)
      ->ViERenderPtr(renderId);
}

}  // namespace morva
