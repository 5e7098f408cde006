/*
 * Turns the public render calls into work on the engine's render manager, and joins a stream to
 * its source: a channel or a capture device, picked by the range of the render id. Both ways of
 * adding a renderer share one path that checks the engine, the id and the source, makes the stream
 * and registers it as the source's frame callback; removal undoes this in reverse. Starting,
 * stopping, configuring and mirroring need a stream that was added before. Failures found here
 * return -1 and leave an error code in the shared data.
 */
#include "morva/video_engine/vierenderimpl.h"

#include "morva/system/trace.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/viechannelmanager.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/vieinputmanager.h"
#include "morva/video_engine/vierenderer.h"
#include "morva/video_engine/vierendermanager.h"
#include "morva/video_engine/viesharedata.h"

namespace morva {

namespace {
// Render ids above this are capture ids.
constexpr int kViERenderMaxChannelId = 255;
}  // namespace

ViERenderImpl::ViERenderImpl(ViESharedData* sharedData)
    : sharedData_(sharedData) {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViERenderImpl::ViERenderImpl() Ctor");
}

// Reads the shared data, which this object does not own, so that data must outlive it.
ViERenderImpl::~ViERenderImpl() {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViERenderImpl::~ViERenderImpl() Dtor");
}

int ViERenderImpl::Release() {
  // The render interface sets no last error here.
  return sharedData_->ReleaseInterface(
      refCount_, "ViERender::Release()",
      "ViERender release too many times", "ViERender", 0);
}

// The manager keeps a pointer to the module, so the caller must deregister it before destroying
// it. A module for a window that already has one is refused.
int ViERenderImpl::RegisterVideoRenderModule(VideoRender& renderModule) {
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s (&render_module: %p)",
             "morva::ViERenderImpl::RegisterVideoRenderModule",
             static_cast<void*>(&renderModule));
  if (sharedData_->render_manager()->RegisterVideoRenderModule(renderModule) !=
      0) {
    sharedData_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  return 0;
}

// Fails while the module still has streams, so those are removed first. The module itself is left
// for the caller to destroy.
int ViERenderImpl::DeRegisterVideoRenderModule(VideoRender& renderModule) {
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s (&render_module: %p)",
             "morva::ViERenderImpl::DeRegisterVideoRenderModule",
             static_cast<void*>(&renderModule));
  if (sharedData_->render_manager()->DeRegisterVideoRenderModule(
          renderModule) != 0) {
    sharedData_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  return 0;
}

// Defined here because both instantiations, one per AddRenderer form, are in this source file.
// makeStream runs before this returns, so it may hold references to the caller's arguments.
template <class MakeStream>
int ViERenderImpl::AddStream(const char* function, const int renderId,
                             MakeStream makeStream) {
  const int instance = sharedData_->instance_id();
  if (!sharedData_->Initialized()) {
    sharedData_->SetLastError(12000);
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance),
               "%s - ViE instance %d not initialized", function, instance);
    return -1;
  }
  {
    // This lookup gives a duplicate its own error, kViERenderAlreadyExists. The shared lock ends
    // with the block, and AddRenderStream tests the id again under the list lock; a stream added
    // in between then shows up as a null renderer and kViERenderUnknownError.
    ViERenderManagerScoped scoped(*sharedData_->render_manager());
    if (scoped.Renderer(renderId)) {
      Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance),
                 "%s - Renderer already exist %d.", function, renderId);
      sharedData_->SetLastError(kViERenderAlreadyExists);
      return -1;
    }
  }
  // Both stay in scope until the callback is registered, since provider comes from one of them.
  // The input manager is taken before the channel manager, as in RemoveRenderer.
  ViEInputManagerScoped inputScoped(*sharedData_->input_manager());
  ViEChannelManagerScoped channelScoped(*sharedData_->channel_manager());
  // Id 255 is still looked up as a channel, 256 as a capture id. A null channel stays null through
  // the cast, so one test covers both sources.
  ViEFrameProviderBase* provider =
      renderId > kViERenderMaxChannelId
          ? inputScoped.FrameProvider(renderId)
          : static_cast<ViEFrameProviderBase*>(channelScoped.Channel(renderId));
  if (!provider) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance),
               "%s: FrameProvider id %d doesn't exist", function, renderId);
    sharedData_->SetLastError(kViERenderInvalidRenderId);
    return -1;
  }
  // Made after the provider is found, so an id without a source leaves no stream behind in the
  // render manager.
  ViERenderer* renderer = makeStream();
  if (!renderer) {
    sharedData_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  return provider->RegisterFrameCallback(renderId, renderer);
}

// The format is judged before AddStream looks at the engine, so an unsupported one gives
// kViERenderInvalidFrameFormat even when the engine is not initialised.
int ViERenderImpl::AddRenderer(const int renderId,
                               RawVideoType videoInputFormat,
                               ExternalRenderer* externalRenderer) {
  const char* fn = "morva::ViERenderImpl::AddRenderer";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(render_id: %d, video_input_format%d)", fn, renderId,
             videoInputFormat);
  switch (videoInputFormat) {
    case kVideoI420:
    case kVideoYV12:
    case kVideoYUY2:
    case kVideoUYVY:
    case kVideoARGB:
    case kVideoRGB24:
    case kVideoRGB565:
    case kVideoARGB4444:
    case kVideoARGB1555:
      break;
    default:
      Trace::Add(kTraceError, kTraceVideo,
                 ViETraceId(sharedData_->instance_id()),
                 "%s: Unsupported video frame format requested", fn);
      sharedData_->SetLastError(kViERenderInvalidFrameFormat);
      return -1;
  }
  // The return type is spelled out because the two returns, nullptr and ViERenderer*, would
  // otherwise deduce different types and not compile.
  return AddStream(fn, renderId, [&]() -> ViERenderer* {
    // External streams have no window. They are looked up under null, so streams added this way
    // can share one render module.
    ViERenderer* renderer = sharedData_->render_manager()->AddRenderStream(
        renderId, nullptr, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    // A refused external renderer is turned into null, which AddStream reports as
    // kViERenderUnknownError.
    if (!renderer ||
        renderer->SetExternalRenderer(renderId, videoInputFormat,
                                      externalRenderer) != 0)
      return nullptr;
    return renderer;
  });
}

// The window form passes z order and rectangle on as given; a failure in the render manager comes
// back to AddStream as null.
int ViERenderImpl::AddRenderer(const int renderId, void* window,
                               const unsigned int zOrder, const float left,
                               const float top, const float right,
                               const float bottom) {
  const char* fn = "morva::ViERenderImpl::AddRenderer";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(render_id: %d, window: %p, z_order: %u, left: %f, top: %f, "
             "right: %f, bottom: %f)",
             fn, renderId, window, zOrder, left, top, right, bottom);
  return AddStream(fn, renderId, [&]() {
    return sharedData_->render_manager()->AddRenderStream(
        renderId, window, zOrder, left, top, right, bottom);
  });
}

// Takes the stream off its provider first and deletes it second. The other way round, the provider
// would hold a callback pointer to a deleted renderer.
int ViERenderImpl::RemoveRenderer(const int renderId) {
  const char* fn = "morva::ViERenderImpl::RemoveRenderer";
  const int instance = sharedData_->instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance),
             "%s(render_id: %d)", fn, renderId);
  if (!sharedData_->Initialized()) {
    sharedData_->SetLastError(12000);
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance),
               "%s - ViE instance %d not initialized", fn, instance);
    return -1;
  }
  {
    // This block must end before RemoveRenderStream is called. It holds the render manager's
    // shared lock, and RemoveRenderStream asks for write access to the same manager, which would
    // wait for this thread's own lock.
    ViERenderManagerScoped scoped(*sharedData_->render_manager());
    ViERenderer* renderer = scoped.Renderer(renderId);
    if (!renderer) {
      Trace::Add(kTraceWarning, kTraceVideo, ViETraceId(instance),
                 "%s No render exist with render_id: %d", fn, renderId);
      sharedData_->SetLastError(kViERenderInvalidRenderId);
      return -1;
    }
    ViEInputManagerScoped inputScoped(*sharedData_->input_manager());
    ViEChannelManagerScoped channelScoped(*sharedData_->channel_manager());
    ViEFrameProviderBase* provider =
        renderId > kViERenderMaxChannelId
            ? inputScoped.FrameProvider(renderId)
            : static_cast<ViEFrameProviderBase*>(
                  channelScoped.Channel(renderId));
    if (!provider) {
      Trace::Add(kTraceWarning, kTraceVideo, ViETraceId(instance),
                 renderId > kViERenderMaxChannelId
                     ? "%s: no provider with id %d exists "
                     : "%s: no channel with id %d exists ",
                 fn, renderId);
      sharedData_->SetLastError(kViERenderInvalidRenderId);
      return -1;
    }
    provider->DeregisterFrameCallback(renderer);
  }
  // Another thread may have removed the stream since the block ended. RemoveRenderStream returns 0
  // for an unknown id, so that still counts as success.
  if (sharedData_->render_manager()->RemoveRenderStream(renderId) != 0) {
    sharedData_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  return 0;
}

// The scoped access lasts until the return, so RemoveRenderStream, which needs write access,
// cannot delete the renderer during the call. AddStream makes no stream on an uninitialised
// engine, so a call that early ends at the failed lookup.
int ViERenderImpl::StartRender(const int renderId) {
  const char* fn = "morva::ViERenderImpl::StartRender";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), renderId),
             "%s(channel: %d)", fn, renderId);
  ViERenderManagerScoped scoped(*sharedData_->render_manager());
  ViERenderer* renderer = scoped.Renderer(renderId);
  if (!renderer) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), renderId),
               "%s: No renderer with render Id %d exist.", fn, renderId);
    sharedData_->SetLastError(kViERenderInvalidRenderId);
    return -1;
  }
  if (renderer->StartRender() != 0) {
    sharedData_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  return 0;
}

// Stopping leaves the stream and its provider registration in place; the id stays taken until
// RemoveRenderer.
int ViERenderImpl::StopRender(const int renderId) {
  const char* fn = "morva::ViERenderImpl::StopRender";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), renderId),
             "%s(channel: %d)", fn, renderId);
  ViERenderManagerScoped scoped(*sharedData_->render_manager());
  ViERenderer* renderer = scoped.Renderer(renderId);
  if (!renderer) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), renderId),
               "%s: No renderer with render_id %d exist.", fn, renderId);
    sharedData_->SetLastError(kViERenderInvalidRenderId);
    return -1;
  }
  if (renderer->StopRender() != 0) {
    sharedData_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  return 0;
}

int ViERenderImpl::ConfigureRender(int renderId, const unsigned int zOrder,
                                   const float left, const float top,
                                   const float right, const float bottom) {
  const char* fn = "morva::ViERenderImpl::ConfigureRender";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), renderId),
             "%s(channel: %d)", fn, renderId);
  ViERenderManagerScoped scoped(*sharedData_->render_manager());
  ViERenderer* renderer = scoped.Renderer(renderId);
  if (!renderer) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), renderId),
               "%s: No renderer with render_id %d exist.", fn, renderId);
    sharedData_->SetLastError(kViERenderInvalidRenderId);
    return -1;
  }
  if (renderer->ConfigureRenderer(zOrder, left, top, right, bottom) != 0) {
    sharedData_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  return 0;
}

// The id serves twice, to find the renderer and again as an argument of EnableMirroring. No
// mirroring state is kept in this class.
int ViERenderImpl::MirrorRenderStream(const int renderId, const bool enable,
                                      const bool mirrorXAxis,
                                      const bool mirrorYAxis) {
  const char* fn = "morva::ViERenderImpl::MirrorRenderStream";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), renderId),
             "%s(channel: %d)", fn, renderId);
  ViERenderManagerScoped scoped(*sharedData_->render_manager());
  ViERenderer* renderer = scoped.Renderer(renderId);
  if (!renderer) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), renderId),
               "%s: No renderer with render_id %d exist.", fn, renderId);
    sharedData_->SetLastError(kViERenderInvalidRenderId);
    return -1;
  }
  if (renderer->EnableMirroring(renderId, enable, mirrorXAxis, mirrorYAxis) !=
      0) {
    sharedData_->SetLastError(kViERenderUnknownError);
    return -1;
  }
  return 0;
}

}  // namespace morva
