/*
 * Takes frames from a capture module, or from the application through an external module, and
 * passes them on to the registered frame callbacks. The module's callback only swaps the frame
 * into a slot and signals an event; a thread owned by the capturer picks it up, runs the enabled
 * image processing and the effect filter, and delivers it. The capture lock guards the slot, the
 * deliver lock guards the processing settings and delivery, and the observer lock guards the
 * observer. Where deliver and capture locks are both needed, deliver is taken first. Init must
 * succeed before the other calls, which use the module without checking it.
 */
#include "morva/video_engine/viecapturer.h"

#include "morva/system/eventwrapper.h"
#include "morva/system/processthread.h"
#include "morva/system/threadwrapper.h"
#include "morva/system/trace.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/vieeffectfilter.h"
#include "morva/video_modules/video_capture/videocapturefactory.h"

namespace morva {

namespace {
// This bounds how long the capture thread sleeps when no frames arrive, so its function returns
// regularly.
constexpr unsigned long kViECapturerWaitMs = 100;
// These three values stand in, one by one, for whatever GetBestFormat leaves at 0 in Start().
constexpr unsigned int kViECapturerDefaultWidth = 352;
constexpr unsigned int kViECapturerDefaultHeight = 288;
constexpr unsigned int kViECapturerDefaultFrameRate = 30;

// Builds the module's form of a capability for raw video: the codec type is kVideoCodecUnknown,
// which FrameCallbackChanged also relies on when it compares formats. A maxFps of 0 is passed by
// IncomingFrame, where no rate is known.
VideoCaptureCapability ViECapturerModuleCapability(unsigned int width,
                                                   unsigned int height,
                                                   unsigned int maxFps,
                                                   RawVideoType rawType,
                                                   bool interlaced) {
  VideoCaptureCapability capability;
  capability.width = static_cast<int32_t>(width);
  capability.height = static_cast<int32_t>(height);
  capability.maxFPS = static_cast<int32_t>(maxFps);
  capability.rawType = rawType;
  capability.codecType = kVideoCodecUnknown;
  capability.expectedCaptureDelay = 0;
  capability.interlaced = interlaced;
  return capability;
}
}  // namespace

// The thread and the two events are heap objects held by reference, so the destructor has to
// delete them by address. The thread is started in the body, after the locks and events it uses
// exist. It may run before Init has set captureModule_, which is why the thread function must not
// depend on the module.
ViECapturer::ViECapturer(int captureId, int engineId,
                         ProcessThread& moduleProcessThread)
    : ViEFrameProviderBase(captureId, engineId),
      captureCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      deliverCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      moduleProcessThread_(moduleProcessThread),
      captureId_(captureId),
      captureThread_(*ThreadWrapper::CreateThread(
          ViECaptureThreadFunction, this, kHighPriority, "ViECaptureThread")),
      captureEvent_(*EventWrapper::Create()),
      deliverEvent_(*EventWrapper::Create()),
      observerCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      encodingCritsect_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kTraceMemory, kTraceVideo, Id(),
             "ViECapturer::ViECapturer(capture_id: %d, engine_id: %d)",
             captureId, engineId);
  unsigned int threadId = 0;
  if (captureThread_.Start(threadId)) {
    Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s: thread started: %u",
               "morva::ViECapturer::ViECapturer", threadId);
  }
  requestedCapability_.codecType = kVideoCodecUnknown;
}

ViECapturer::~ViECapturer() {
  Trace::Add(kTraceMemory, kTraceVideo, Id(),
             "ViECapturer::~ViECapturer() - capture_id: %d, engine_id: %d",
             captureId_, engineId_);
  {
    // The locks are taken in the same order as in ViECaptureProcess, deliver before capture, to
    // avoid a deadlock. The event wakes the thread at once instead of after up to 100 ms. This
    // scope must close before Stop() below, because the thread may need both locks to finish its
    // round.
    CriticalSectionScoped deliver(deliverCritsect_.get());
    CriticalSectionScoped capture(captureCritsect_.get());
    captureThread_.SetNotAlive();
    captureEvent_.Set();
  }
  // The pointer is null when the factory could not create a module. Otherwise the process thread
  // and the data callback are detached first, so neither is still tied to this object when the
  // reference taken in Init is given up.
  if (captureModule_) {
    moduleProcessThread_.DeRegisterModule(captureModule_);
    captureModule_->DeRegisterCaptureDataCallback();
    captureModule_->Release();
    captureModule_ = nullptr;
  }
  // The events may go only once the thread has stopped. If it has not, it could still be waiting
  // on them, so thread and events are left allocated.
  if (captureThread_.Stop()) {
    delete &captureThread_;
    delete &captureEvent_;
    delete &deliverEvent_;
  } else {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s: Not able to stop capture thread for device %d, leaking",
               "morva::ViECapturer::~ViECapturer", captureId_);
  }
  imageProcModule_.reset();
  deflickerFrameStats_.reset();
  brightnessFrameStats_.reset();
}

// Combines engine and capture id, so trace lines from several devices can be told apart.
int32_t ViECapturer::Id() const { return ViETraceId(engineId_, captureId_); }

// Construction and Init are separate steps because Init can fail. On failure the destructor undoes
// whatever was done so far and the caller gets null; on success the caller owns the capturer.
ViECapturer* ViECapturer::CreateViECapture(int captureId, int engineId,
                                           VideoCaptureModule& captureModule,
                                           ProcessThread& moduleProcessThread) {
  ViECapturer* capturer =
      new ViECapturer(captureId, engineId, moduleProcessThread);
  if (capturer->Init(captureModule) != 0) {
    delete capturer;
    return nullptr;
  }
  return capturer;
}

// Works like the overload above, but the module is created by Init. A null device id asks for an
// external capturer, which is fed through IncomingFrame or IncomingFrameI420.
ViECapturer* ViECapturer::CreateViECapture(int captureId, int engineId,
                                           const char* deviceUniqueIdUTF8,
                                           uint32_t deviceUniqueIdUTF8Length,
                                           ProcessThread& moduleProcessThread) {
  ViECapturer* capturer =
      new ViECapturer(captureId, engineId, moduleProcessThread);
  if (capturer->Init(deviceUniqueIdUTF8, deviceUniqueIdUTF8Length) != 0) {
    delete capturer;
    return nullptr;
  }
  return capturer;
}

// The reference added here is the capturer's own and is matched by the Release() in the
// destructor. That holds on the -1 path too, since CreateViECapture then deletes the capturer.
int32_t ViECapturer::Init(VideoCaptureModule& captureModule) {
  captureModule_ = &captureModule;
  captureModule_->RegisterCaptureDataCallback(*this);
  captureModule_->AddRef();
  if (moduleProcessThread_.RegisterModule(captureModule_) != 0)
    return -1;
  return 0;
}

int32_t ViECapturer::Init(const char* deviceUniqueIdUTF8,
                          uint32_t /*deviceUniqueIdUTF8Length*/) {
  // Without a device id, the factory also fills externalCaptureModule_, the entry point for pushed
  // frames. It stays null for real cameras, and IncomingFrame uses that to refuse frames for them.
  if (!deviceUniqueIdUTF8) {
    captureModule_ =
        VideoCaptureFactory::Create(ViETraceId(engineId_, captureId_),
                                    externalCaptureModule_);
  } else {
    captureModule_ = VideoCaptureFactory::Create(
        ViETraceId(engineId_, captureId_), deviceUniqueIdUTF8);
  }
  // Nothing has been registered yet at this point, and the destructor skips its module cleanup for
  // a null pointer.
  if (!captureModule_)
    return -1;
  captureModule_->AddRef();
  captureModule_->RegisterCaptureDataCallback(*this);
  if (moduleProcessThread_.RegisterModule(captureModule_) != 0)
    return -1;
  return 0;
}

// Restarts a running device when the format its receivers want has changed. A complete request
// from the application, with width, height and maxFPS all nonzero, is kept and never overridden
// here. For example, a device running at 352x288 and 30 fps restarts if the best format is now
// 640x480 at 30.
int ViECapturer::FrameCallbackChanged() {
  if (Started() && !(requestedCapability_.width != 0 &&
                     requestedCapability_.height != 0 &&
                     requestedCapability_.maxFPS != 0)) {
    VideoCaptureCapability current;
    captureModule_->CaptureSettings(current);
    int bestWidth = 0, bestHeight = 0, bestFrameRate = 0;
    GetBestFormat(bestWidth, bestHeight, bestFrameRate);
    // A zero means the receivers have no complete preference, so the current format stays.
    if (bestWidth != 0 && bestHeight != 0 && bestFrameRate != 0) {
      if (bestWidth != current.width || bestHeight != current.height ||
          bestFrameRate != current.maxFPS ||
          current.codecType != kVideoCodecUnknown) {
        // Stop() clears requestedCapability_, so Start() sees zeros and asks GetBestFormat again.
        // That loses no usable request, because this branch is reached only with an incomplete
        // one.
        Stop();
        Start(requestedCapability_);
      }
    }
  }
  return 0;
}

int32_t ViECapturer::Start(const CaptureCapability& captureCapability) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViECapturer::Start");
  // The request is stored even when it is incomplete, because FrameCallbackChanged reads it to
  // decide whether the format may be changed later.
  requestedCapability_ = captureCapability;
  VideoCaptureCapability capability;
  // One zero is enough to drop the whole request: 640x0 at 15 fps does not keep the 640 or the 15.
  if (captureCapability.width != 0 && captureCapability.height != 0 &&
      captureCapability.maxFPS != 0) {
    capability = ViECapturerModuleCapability(
        captureCapability.width, captureCapability.height,
        captureCapability.maxFPS, captureCapability.rawType,
        captureCapability.interlaced);
  } else {
    int width = 0, height = 0, frameRate = 0;
    GetBestFormat(width, height, frameRate);
    // Each value falls back by itself. A best format of 640x480 with rate 0 becomes 640x480 at 30,
    // and all zeros become 352x288 at 30. The raw type is I420 here whatever the request said.
    capability = ViECapturerModuleCapability(
        width ? width : kViECapturerDefaultWidth,
        height ? height : kViECapturerDefaultHeight,
        frameRate ? frameRate : kViECapturerDefaultFrameRate, kVideoI420,
        false);
  }
  return captureModule_->StartCapture(capability);
}

int32_t ViECapturer::Stop() {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViECapturer::Stop");
  // Clearing the request means a fixed format does not outlast the capture it was given for.
  requestedCapability_ = CaptureCapability();
  return captureModule_->StopCapture();
}

bool ViECapturer::Started() { return captureModule_->CaptureStarted(); }

const char* ViECapturer::CurrentDeviceName() const {
  return captureModule_->CurrentDeviceName();
}

int32_t ViECapturer::SetCaptureDelay(int32_t delayMs) {
  return captureModule_->SetCaptureDelay(delayMs);
}

// Only 90, 180 and 270 select a rotation. Other values, such as 0 or 45, reach the module as
// kCameraRotate0 and are not reported as errors here.
int32_t ViECapturer::SetRotateCapturedFrames(int rotationDegrees) {
  VideoCaptureRotation rotation = kCameraRotate0;
  switch (rotationDegrees) {
    case 90:
      rotation = kCameraRotate90;
      break;
    case 180:
      rotation = kCameraRotate180;
      break;
    case 270:
      rotation = kCameraRotate270;
      break;
    default:
      break;
  }
  return captureModule_->SetCaptureRotation(rotation);
}

// Entry point for frames pushed by the application in a raw format. It returns -1 unless the
// capturer was created without a device id. The external module takes the frame from here, and
// this capturer is registered as that module's data callback.
int ViECapturer::IncomingFrame(unsigned char* videoFrame,
                               unsigned int videoFrameLength,
                               unsigned short width, unsigned short height,
                               RawVideoType videoType,
                               unsigned long long captureTime) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
             "ExternalCapture::IncomingFrame width %d, height %d, capture_time %u",
             width, height, static_cast<unsigned int>(captureTime));
  if (!externalCaptureModule_)
    return -1;
  const VideoCaptureCapability capability =
      ViECapturerModuleCapability(width, height, 0, videoType, false);
  return externalCaptureModule_->IncomingFrame(
      videoFrame, static_cast<int32_t>(videoFrameLength), capability,
      static_cast<int64_t>(captureTime));
}

// Does the same for a frame already split into I420 planes. Only plane pointers, pitches and sizes
// are copied, not pixels, so the caller's planes must stay valid during the call.
int ViECapturer::IncomingFrameI420(const ViEVideoFrameI420& videoFrame,
                                   unsigned long long captureTime) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
             "ExternalCapture::IncomingFrame width %d, height %d,  capture_time %u",
             videoFrame.width, videoFrame.height,
             static_cast<unsigned int>(captureTime));
  if (!externalCaptureModule_)
    return -1;
  VideoFrameI420 frame;
  frame.y_plane = videoFrame.y_plane;
  frame.u_plane = videoFrame.u_plane;
  frame.v_plane = videoFrame.v_plane;
  frame.y_pitch = videoFrame.y_pitch;
  frame.u_pitch = videoFrame.u_pitch;
  frame.v_pitch = videoFrame.v_pitch;
  frame.width = videoFrame.width;
  frame.height = videoFrame.height;
  return externalCaptureModule_->IncomingFrameI420(
      frame, static_cast<int64_t>(captureTime));
}

// Keeps the module's callback short: processing and delivery are left to the capture thread. There
// is one slot, so if frame 2 arrives before frame 1 was picked up, frame 1 is dropped and the
// newest one is delivered.
void ViECapturer::OnIncomingCapturedFrame(const int32_t, VideoFrame& videoFrame,
                                          VideoCodecType) {
  Trace::Add(kTraceStream, kTraceVideo, Id(), "%s(capture_id: %d)",
             "morva::ViECapturer::OnIncomingCapturedFrame", captureId_);
  {
    CriticalSectionScoped cs(captureCritsect_.get());
    // After the swap the module's object holds the slot's former content, so the caller must not
    // expect its own frame back.
    capturedFrame_.SwapFrame(videoFrame);
  }
  // Signalled after the lock is released, so the woken thread does not run straight into it.
  captureEvent_.Set();
}

void ViECapturer::OnCaptureDelayChanged(const int32_t, const int32_t delay) {
  Trace::Add(kTraceStream, kTraceVideo, Id(), "%s(capture_id: %d) delay %d",
             "morva::ViECapturer::OnCaptureDelayChanged", captureId_, delay);
  SetFrameDelay(delay);
}

void ViECapturer::OnCaptureFrameRate(const int32_t, const uint32_t frameRate) {
  Trace::Add(kTraceStream, kTraceVideo, Id(), "OnCaptureFrameRate %d",
             frameRate);
  // The lock is held during the call to the observer, so DeRegisterObserver on another thread
  // cannot return while the observer is still being called.
  CriticalSectionScoped cs(observerCritsect_.get());
  if (observer_)
    observer_->CapturedFrameRate(id_, static_cast<unsigned char>(frameRate));
}

void ViECapturer::OnNoPictureAlarm(const int32_t id,
                                   const VideoCaptureAlarm alarm) {
  Trace::Add(kTraceStream, kTraceVideo, Id(), "OnNoPictureAlarm %d", alarm);
  CriticalSectionScoped cs(observerCritsect_.get());
  if (observer_) {
    observer_->NoPictureAlarm(
        id, alarm == Raised ? AlarmRaised : AlarmCleared);
  }
}

// Static entry for the thread wrapper, which gets the capturer as an untyped pointer.
// ViECaptureProcess returns true on every path, so the loop is ended from outside by SetNotAlive()
// and Stop() in the destructor.
bool ViECapturer::ViECaptureThreadFunction(void* obj) {
  return static_cast<ViECapturer*>(obj)->ViECaptureProcess();
}

bool ViECapturer::ViECaptureProcess() {
  // A round without a frame ends at the time-out; a change of brightness is
  // reported after the next delivery.
  if (captureEvent_.Wait(kViECapturerWaitMs) != kEventSignaled)
    return true;
  {
    // Held through the whole delivery, so the filter, the frame statistics and the processing
    // module cannot be changed or freed in the middle of a frame.
    CriticalSectionScoped deliver(deliverCritsect_.get());
    bool haveFrame = false;
    {
      CriticalSectionScoped capture(captureCritsect_.get());
      // The event can be set without a frame, as the destructor does, so a length of 0 means there
      // is nothing to deliver. Setting the length to 0 after the swap marks the slot as empty and
      // keeps the same frame from going out twice.
      if (capturedFrame_.Length() > 0) {
        deliverFrame_.SwapFrame(capturedFrame_);
        capturedFrame_.SetLength(0);
        haveFrame = true;
      }
    }
    // The capture lock is already released here, so the module can store the next frame while this
    // one is being processed.
    if (haveFrame)
      DeliverI420Frame(deliverFrame_);
  }
  // This runs outside the deliver lock, so the observer is not called while that lock is held by
  // this round.
  if (currentBrightnessLevel_ != reportedBrightnessLevel_) {
    CriticalSectionScoped cs(observerCritsect_.get());
    // The reported level moves on only when an observer was told. A change from Normal to Dark
    // without an observer therefore stays pending and is reported after a later frame signal, once
    // one is registered.
    if (observer_) {
      observer_->BrightnessAlarm(id_, currentBrightnessLevel_);
      reportedBrightnessLevel_ = currentBrightnessLevel_;
    }
  }
  return true;
}

// Changes the frame in place, step by step, so the order matters: brightness is judged after
// deflickering and denoising, and the effect filter sees the result of both. The caller holds the
// deliver lock. A step that fails is skipped and the frame is still delivered.
void ViECapturer::DeliverI420Frame(VideoFrame& videoFrame) {
  const char* fn = "morva::ViECapturer::DeliverI420Frame";
  // The statistics object doubles as the on switch. While it exists, EnableDeflickering holds a
  // reference on imageProcModule_, so the module is not null here.
  if (deflickerFrameStats_) {
    if (VideoProcessingModule::GetFrameStats(deflickerFrameStats_.get(),
                                             videoFrame) == 0) {
      imageProcModule_->Deflickering(&videoFrame, deflickerFrameStats_.get());
    } else {
      Trace::Add(kTraceStream, kTraceVideo, Id(),
                 "%s: could not get frame stats for captured frame", fn);
    }
  }
  if (denoisingEnabled_)
    imageProcModule_->Denoising(&videoFrame);
  if (brightnessFrameStats_ &&
      VideoProcessingModule::GetFrameStats(brightnessFrameStats_.get(),
                                           videoFrame) == 0) {
    const int32_t brightness = imageProcModule_->BrightnessDetection(
        videoFrame, *brightnessFrameStats_);
    // This only records the level; ViECaptureProcess compares it with the last reported one and
    // calls the observer. An unknown result keeps the previous level, so a failed detection raises
    // no alarm.
    switch (brightness) {
      case kNoWarning:
        currentBrightnessLevel_ = Normal;
        break;
      case kDarkWarning:
        currentBrightnessLevel_ = Dark;
        break;
      case kBrightWarning:
        currentBrightnessLevel_ = Bright;
        break;
      default:
        Trace::Add(kTraceStream, kTraceVideo, Id(),
                   "%s: Brightness detection failed", fn);
        break;
    }
  }
  if (effectFilter_) {
    effectFilter_->Transform(videoFrame.Length(), videoFrame.Buffer(),
                             videoFrame.TimeStamp(), videoFrame.Width(),
                             videoFrame.Height());
  }
  DeliverFrame(videoFrame);
}

int32_t ViECapturer::PreEncodeToViEEncoder(const VideoCodec& codec,
                                           ViEEncoder& vieEncoder,
                                           int32_t vieEncoderId) {
  CriticalSectionScoped cs(encodingCritsect_.get());
  // Both exits return -1, so only the trace line tells a device held by another encoder from the
  // ordinary answer.
  if (vieEncoder_ && &vieEncoder != vieEncoder_) {
    Trace::Add(kTraceError, kTraceVideo, Id(),
               "%s(capture_device_id: %d Capture device already encoding)",
               "morva::ViECapturer::PreEncodeToViEEncoder", captureId_);
    return -1;
  }
  // No capture module of this system encodes by itself: the encoder keeps
  // taking raw frames.
  captureModule_->GetEncodeInterface(codec);
  (void)vieEncoderId;
  return -1;
}

// Keeps all state as it is: the call is traced and reports success.
int32_t ViECapturer::Reset() {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s",
             "morva::ViECapturer::Reset");
  return 0;
}

// A filter pointer registers and null deregisters. A second filter is refused rather than
// replacing the first, and deregistering without a filter is an error too. Since Transform runs
// under the same lock, once deregistration returns on another thread the old filter is no longer
// in use.
int32_t ViECapturer::RegisterEffectFilter(ViEEffectFilter* effectFilter) {
  const char* fn = "morva::ViECapturer::RegisterEffectFilter";
  CriticalSectionScoped cs(deliverCritsect_.get());
  if (effectFilter) {
    if (effectFilter_) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: effect filter already added for capture device %d", fn,
                 captureId_);
      return -1;
    }
    Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
               "%s: register effect filter for device %d", fn, captureId_);
  } else {
    if (!effectFilter_) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: no effect filter added for capture device %d", fn,
                 captureId_);
      return -1;
    }
    Trace::Add(kTraceDebugInfo, kTraceVideo, Id(),
               "%s: deregister effect filter for device %d", fn, captureId_);
  }
  effectFilter_ = effectFilter;
  return 0;
}

// Denoising, deflickering and the brightness alarm share one processing module, created by the
// first of them. Callers hold the deliver lock. The count rises only on success, so a caller that
// gets -1 must not call DecImageProcRefCount.
int32_t ViECapturer::IncImageProcRefCount() {
  if (!imageProcModule_) {
    imageProcModule_.reset(
        VideoProcessingModule::Create(ViETraceId(engineId_, captureId_)));
    if (!imageProcModule_) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: could not create video processing module",
                 "morva::ViECapturer::IncImageProcRefCount");
      return -1;
    }
  }
  ++imageProcModuleRefCounter_;
  return 0;
}

// Frees the module with its last user. With denoising and the alarm on, the count is 2; turning
// denoising off leaves 1 and the module stays, and turning the alarm off brings 0 and frees it.
int32_t ViECapturer::DecImageProcRefCount() {
  if (--imageProcModuleRefCounter_ <= 0) {
    imageProcModuleRefCounter_ = 0;
    imageProcModule_.reset();
  }
  return 0;
}

// True while at least one of the three processing features is enabled.
bool ViECapturer::HasProcessingModule() {
  CriticalSectionScoped cs(deliverCritsect_.get());
  return imageProcModule_ != nullptr;
}

int32_t ViECapturer::EnableDenoising(bool enable) {
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s(capture_device_id: %d, enable: %d)",
             "morva::ViECapturer::EnableDenoising", captureId_, enable);
  CriticalSectionScoped cs(deliverCritsect_.get());
  // Repeating the current state succeeds without touching the count, so enabling twice still needs
  // just one disable. Deflickering and the brightness alarm answer -1 instead.
  if (enable == denoisingEnabled_)
    return 0;
  if (enable) {
    if (IncImageProcRefCount() != 0)
      return -1;
    denoisingEnabled_ = true;
  } else {
    denoisingEnabled_ = false;
    DecImageProcRefCount();
  }
  return 0;
}

int32_t ViECapturer::EnableDeflickering(bool enable) {
  const char* fn = "morva::ViECapturer::EnableDeflickering";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s(capture_device_id: %d, enable: %d)",
             fn, captureId_, enable);
  CriticalSectionScoped cs(deliverCritsect_.get());
  if (enable) {
    if (deflickerFrameStats_) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: deflickering already enabled", fn);
      return -1;
    }
    // The reference comes first: if it fails, the statistics stay null and the feature remains
    // off.
    if (IncImageProcRefCount() != 0)
      return -1;
    deflickerFrameStats_ = std::make_unique<FrameStats>();
  } else {
    if (!deflickerFrameStats_) {
      Trace::Add(kTraceError, kTraceVideo, Id(), "%s: deflickering not enabled",
                 fn);
      return -1;
    }
    // The module may be freed here while the statistics still exist. The deliver lock, held until
    // return, keeps DeliverI420Frame from seeing that state.
    DecImageProcRefCount();
    deflickerFrameStats_.reset();
  }
  return 0;
}

// Turns detection on or off independently of the observer: levels are computed even when nobody is
// registered to hear them. Enabling twice, or disabling when off, returns -1.
int32_t ViECapturer::EnableBrightnessAlarm(bool enable) {
  const char* fn = "morva::ViECapturer::EnableBrightnessAlarm";
  Trace::Add(kTraceDebugInfo, kTraceVideo, Id(), "%s(capture_device_id: %d, enable: %d)",
             fn, captureId_, enable);
  CriticalSectionScoped cs(deliverCritsect_.get());
  if (enable) {
    if (brightnessFrameStats_) {
      Trace::Add(kTraceError, kTraceVideo, Id(),
                 "%s: BrightnessAlarm already enabled", fn);
      return -1;
    }
    if (IncImageProcRefCount() != 0)
      return -1;
    brightnessFrameStats_ = std::make_unique<FrameStats>();
  } else {
    if (!brightnessFrameStats_)
      return -1;
    DecImageProcRefCount();
    brightnessFrameStats_.reset();
  }
  return 0;
}

// Allows one observer at a time and keeps only a pointer, so the observer must live until
// DeRegisterObserver.
int32_t ViECapturer::RegisterObserver(ViECaptureObserver& observer) {
  const char* fn = "morva::ViECapturer::RegisterObserver";
  CriticalSectionScoped cs(observerCritsect_.get());
  if (observer_) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s Observer already registered",
               fn);
    return -1;
  }
  if (captureModule_->RegisterCaptureCallback(*this) != 0)
    return -1;
  captureModule_->EnableFrameRateCallback(true);
  captureModule_->EnableNoPictureAlarm(true);
  // Set last, so a failed callback registration leaves no observer behind and a later attempt is
  // possible.
  observer_ = &observer;
  return 0;
}

int32_t ViECapturer::DeRegisterObserver() {
  const char* fn = "morva::ViECapturer::DeRegisterObserver";
  CriticalSectionScoped cs(observerCritsect_.get());
  if (!observer_) {
    Trace::Add(kTraceError, kTraceVideo, Id(), "%s No observer registered", fn);
    return -1;
  }
  // Undoes RegisterObserver in reverse: the two notifications are switched off before the callback
  // is removed, and the pointer is cleared under the lock the callbacks take before using it.
  captureModule_->EnableFrameRateCallback(false);
  captureModule_->EnableNoPictureAlarm(false);
  captureModule_->DeRegisterCaptureCallback();
  observer_ = nullptr;
  return 0;
}

bool ViECapturer::IsObserverRegistered() {
  CriticalSectionScoped cs(observerCritsect_.get());
  return observer_ != nullptr;
}

}  // namespace morva
