/*
 * Creates and destroys the engine, forwards trace settings and hands out its interfaces.
 * GetInterface raises a count kept per interface, and Delete refuses to destroy the engine while
 * one of the counts it checks is above zero. The instance counter is process-wide and serves only
 * the trace.
 */
#include "morva/video_engine/videoengineimpl.h"

#include <atomic>

#include "morva/system/trace.h"

namespace morva {

namespace {
// Engines alive in this process.
std::atomic<int> g_vieActiveInstances{0};
}  // namespace

VideoEngine* VideoEngine::Create() {
  VideoEngineImpl* engine = new VideoEngineImpl();
  ++g_vieActiveInstances;
  return engine;
}

// Takes the pointer by reference so that the caller's variable can be nulled; copies of it held
// elsewhere are left dangling.
bool VideoEngine::Delete(VideoEngine*& videoEngine) {
  if (!videoEngine) {
    Trace::Add(kTraceError, kTraceVideo, -1,
               "VideoEngine::Delete - No argument");
    return false;
  }
  Trace::Add(kTraceApiCall, kTraceVideo, -1, "VideoEngine::Delete(vie = 0x%p)",
             static_cast<void*>(videoEngine));
  // The downcast holds because Create makes nothing but VideoEngineImpl objects.
  VideoEngineImpl* engine = static_cast<VideoEngineImpl*>(videoEngine);
  // The interfaces in the order their counts are checked.
  const struct {
    const char* text;
    // The qualified calls are needed because several bases bring their own RefCount, which makes
    // the plain name ambiguous.
    int count;
  } counts[] = {
      {"ViEBase ref count: %d", engine->ViEBaseImpl::RefCount().GetCount()},
      {"ViECapture ref count: %d",
       engine->ViECaptureImpl::RefCount().GetCount()},
      {"ViECodec ref count: %d", engine->ViECodecImpl::RefCount().GetCount()},
      {"ViEEncryption ref count: %d",
       engine->ViEEncryptionImpl::RefCount().GetCount()},
      {"ViEImageProcess ref count: %d",
       engine->ViEImageProcessImpl::RefCount().GetCount()},
      {"ViENetwork ref count: %d",
       engine->ViENetworkImpl::RefCount().GetCount()},
      {"ViERender ref count: %d", engine->ViERenderImpl::RefCount().GetCount()},
      {"ViERTP_RTCP ref count: %d",
       engine->ViERTP_RTCPImpl::RefCount().GetCount()},
  };
  for (const auto& held : counts) {
    // The first interface still held ends the call, so one is traced even if several are held. The
    // engine and the caller's pointer stay usable.
    if (held.count > 0) {
      Trace::Add(kTraceError, kTraceVideo, -1, held.text, held.count);
      return false;
    }
  }
  // Deleted as VideoEngineImpl, since the destructor of VideoEngine is protected.
  delete engine;
  videoEngine = nullptr;
  // Takes the value from the atomic decrement itself, so another thread's Create or Delete cannot
  // slip in before it is read.
  const int remaining = --g_vieActiveInstances;
  Trace::Add(kTraceApiCall, kTraceVideo, -1,
             "%s: instance deleted. Remaining instances: %d",
             "morva::VideoEngine::Delete", remaining);
  return true;
}

int VideoEngine::SetTraceFileName(const char* fileNameUTF8,
                                  const bool addFileCounter) {
  if (!fileNameUTF8)
    return -1;
  if (Trace::SetTraceFile(fileNameUTF8, addFileCounter) == -1)
    return -1;
  // Traced after the switch, so the call is recorded with the new file already set.
  Trace::Add(kTraceApiCall, kTraceVideo, -1,
             "SetTraceFileName(file_nameUTF8 = %s, add_file_counter = %d",
             fileNameUTF8, addFileCounter);
  return 0;
}

int VideoEngine::SetTraceFilter(const unsigned int filter) {
  uint32_t oldFilter = 0;
  Trace::LevelFilter(oldFilter);
  if (filter == kTraceNone && oldFilter != kTraceNone) {
    // The call is still recorded before the trace goes quiet.
    Trace::Add(kTraceApiCall, kTraceVideo, -1,
               "SetTraceFilter(filter = 0x%x)", filter);
  }
  // Set before the next trace, so a call that turns tracing on is recorded under the new filter.
  const int32_t error = Trace::SetLevelFilter(filter);
  Trace::Add(kTraceApiCall, kTraceVideo, -1, "SetTraceFilter(filter = 0x%x)",
             filter);
  if (error != 0) {
    Trace::Add(kTraceError, kTraceVideo, -1, "SetTraceFilter error: %d", error);
    return -1;
  }
  return 0;
}

int VideoEngine::SetTraceCallback(TraceCallback* callback) {
  Trace::Add(kTraceApiCall, kTraceVideo, -1,
             "SetTraceCallback(TraceCallback = 0x%p)",
             static_cast<void*>(callback));
  return Trace::SetTraceCallback(callback);
}

// The returned pointer is the ViEBase part of the engine and may differ in address from
// |videoEngine|. Each successful call needs its own Release, or Delete will keep refusing.
ViEBase* ViEBase::GetInterface(VideoEngine* videoEngine) {
  if (!videoEngine)
    return nullptr;
  VideoEngineImpl* engine = static_cast<VideoEngineImpl*>(videoEngine);
  engine->ViEBaseImpl::RefCount().Increment();
  return engine;
}

// Counts apart from the other interfaces: releasing a ViEBase does not give back a ViECodec.
ViECodec* ViECodec::GetInterface(VideoEngine* videoEngine) {
  if (!videoEngine)
    return nullptr;
  VideoEngineImpl* engine = static_cast<VideoEngineImpl*>(videoEngine);
  engine->ViECodecImpl::RefCount().Increment();
  return engine;
}

ViECapture* ViECapture::GetInterface(VideoEngine* videoEngine) {
  if (!videoEngine)
    return nullptr;
  VideoEngineImpl* engine = static_cast<VideoEngineImpl*>(videoEngine);
  engine->ViECaptureImpl::RefCount().Increment();
  return engine;
}

// A null engine gives null and changes no count, so there is nothing to release.
ViENetwork* ViENetwork::GetInterface(VideoEngine* videoEngine) {
  if (!videoEngine)
    return nullptr;
  VideoEngineImpl* engine = static_cast<VideoEngineImpl*>(videoEngine);
  engine->ViENetworkImpl::RefCount().Increment();
  return engine;
}

ViERender* ViERender::GetInterface(VideoEngine* videoEngine) {
  if (!videoEngine)
    return nullptr;
  VideoEngineImpl* engine = static_cast<VideoEngineImpl*>(videoEngine);
  engine->ViERenderImpl::RefCount().Increment();
  return engine;
}

ViEImageProcess* ViEImageProcess::GetInterface(VideoEngine* videoEngine) {
  if (!videoEngine)
    return nullptr;
  VideoEngineImpl* engine = static_cast<VideoEngineImpl*>(videoEngine);
  engine->ViEImageProcessImpl::RefCount().Increment();
  return engine;
}

// The reference is taken before the pointer is returned, so a caller never holds an interface that
// is not counted.
ViERTP_RTCP* ViERTP_RTCP::GetInterface(VideoEngine* videoEngine) {
  if (!videoEngine)
    return nullptr;
  VideoEngineImpl* engine = static_cast<VideoEngineImpl*>(videoEngine);
  engine->ViERTP_RTCPImpl::RefCount().Increment();
  return engine;
}

}  // namespace morva
