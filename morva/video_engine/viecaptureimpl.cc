/*
 * Carries out the application's capture calls by checking them and passing the work to the input
 * manager, to a single capturer or to a channel's encoder. Calls that list, describe or allocate
 * devices go to the input manager, while calls with a captureId first look the capturer up under a
 * scoped access and use it while that access lasts. Connecting joins a capturer to the encoder of
 * a video channel, and disconnecting finds the way back from the encoder. Most failures come back
 * as -1 with the reason stored as the last error in the shared data, which this class uses but
 * does not own.
 */
#include "morva/video_engine/viecaptureimpl.h"

#include "morva/system/trace.h"
#include "morva/video_engine/viecapturer.h"
#include "morva/video_engine/viechannelmanager.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/vieencoder.h"
#include "morva/video_engine/vieinputmanager.h"
#include "morva/video_engine/viesharedata.h"

namespace morva {

// The pointer is kept and used by every method, the destructor's trace included, so the shared
// data must outlive this object.
ViECaptureImpl::ViECaptureImpl(ViESharedData* sharedData)
    : sharedData_(sharedData) {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViECaptureImpl::ViECaptureImpl() Ctor");
}

ViECaptureImpl::~ViECaptureImpl() {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViECaptureImpl::~ViECaptureImpl() Dtor");
}

// Gives back one reference on this interface's own count, separate from the counts of the engine's
// other interfaces. The texts and 12004 serve the case of more releases than references.
int ViECaptureImpl::Release() {
  return sharedData_->ReleaseInterface(
      refCount_, "ViECapture::Release()",
      "ViECapture release too many times", "ViECapture", 12004);
}

// The shared lookup of the captureId methods. It works inside the caller's scoped access and
// returns a bare pointer, so the caller must keep that access alive for as long as it uses the
// capturer. On null the trace and the error code are already written, and the caller just returns
// -1. |function| puts the public method's name in the trace.
ViECapturer* ViECaptureImpl::CapturerOrError(
    const ViEInputManagerScoped& scoped, int captureId, const char* function) {
  ViECapturer* capturer = scoped.Capture(captureId);
  if (!capturer) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), captureId),
               "%s: Capture device %d doesn't exist", function, captureId);
    sharedData_->SetLastError(kViECaptureDeviceDoesNotExist);
  }
  return capturer;
}

// A negative result is not a count: -1 comes back when the engine is not initialized. Otherwise
// the manager's answer is returned as it is, and no error code is set here.
int ViECaptureImpl::NumberOfCaptureDevices() {
  const char* fn = "morva::ViECaptureImpl::NumberOfCaptureDevices";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s", fn);
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  return sharedData_->input_manager()->NumberOfCaptureDevices();
}

// Both buffers and their lengths are the caller's. The unique id written here is the string that
// the allocation and capability calls expect. The manager's result is passed straight back without
// setting a code.
int ViECaptureImpl::GetCaptureDevice(unsigned int listNumber,
                                     char* deviceNameUTF8,
                                     const unsigned int deviceNameUTF8Length,
                                     char* uniqueIdUTF8,
                                     const unsigned int uniqueIdUTF8Length) {
  const char* fn = "morva::ViECaptureImpl::GetCaptureDevice";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(list_number: %d)", fn, listNumber);
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  return sharedData_->input_manager()->GetDeviceName(
      listNumber, deviceNameUTF8, deviceNameUTF8Length, uniqueIdUTF8,
      uniqueIdUTF8Length);
}

// The manager writes |captureId| and returns 0 or a code. The code goes to the last error and the
// caller sees -1: a result of 12307, for example, would be stored as 12307 and returned as -1.
int ViECaptureImpl::AllocateCaptureDevice(const char* uniqueIdUTF8,
                                          const unsigned int uniqueIdUTF8Length,
                                          int& captureId) {
  const char* fn = "morva::ViECaptureImpl::AllocateCaptureDevice";
  // A null id is traced as an empty string, because passing null to %s is undefined.
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(unique_idUTF8: %s)", fn, uniqueIdUTF8 ? uniqueIdUTF8 : "");
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  const int result = sharedData_->input_manager()->CreateCaptureDevice(
      uniqueIdUTF8, uniqueIdUTF8Length, captureId);
  if (result != 0) {
    // The manager's code as it is: -1 for an id too long.
    sharedData_->SetLastError(result);
    return -1;
  }
  return 0;
}

// For a capture module the application supplies itself, so no unique id is needed. Results are
// handled as in the overload above: the manager's code is stored and -1 returned.
int ViECaptureImpl::AllocateCaptureDevice(VideoCaptureModule& captureModule,
                                          int& captureId) {
  const char* fn = "morva::ViECaptureImpl::AllocateCaptureDevice";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s", fn);
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  const int result =
      sharedData_->input_manager()->CreateCaptureDevice(captureModule,
                                                        captureId);
  if (result != 0) {
    // The manager's own code is kept instead of the general 12310, so the caller can learn the
    // exact reason.
    sharedData_->SetLastError(result);
    return -1;
  }
  return 0;
}

// Yields two things on success: the captureId for the other calls, and the object into which the
// application pushes its frames.
int ViECaptureImpl::AllocateExternalCaptureDevice(
    int& captureId, ExternalCapture*& externalCapture) {
  const char* fn = "morva::ViECaptureImpl::AllocateExternalCaptureDevice";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s", fn);
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  // The manager takes the two outputs in the reverse order of this method.
  const int result = sharedData_->input_manager()->CreateExternalCaptureDevice(
      externalCapture, captureId);
  if (result != 0) {
    sharedData_->SetLastError(result);
    return -1;
  }
  return 0;
}

// The lookup serves to give a missing device its trace and code. The pointer found is not kept,
// and the manager finds the device again by its id.
int ViECaptureImpl::ReleaseCaptureDevice(const int captureId) {
  const char* fn = "morva::ViECaptureImpl::ReleaseCaptureDevice";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), captureId),
             "%s(capture_id: %d)", fn, captureId);
  {
    // Given up before the destruction, which waits for every access.
    ViEInputManagerScoped scoped(*sharedData_->input_manager());
    if (!CapturerOrError(scoped, captureId, fn))
      return -1;
  }
  return sharedData_->input_manager()->DestroyCaptureDevice(captureId);
}

// Checks run from the device to the channel, then that the channel can send, then that its encoder
// has no source yet. Only after all four is anything changed, so a refused call leaves existing
// connections as they were.
int ViECaptureImpl::ConnectCaptureDevice(const int captureId,
                                         const int videoChannel) {
  const char* fn = "morva::ViECaptureImpl::ConnectCaptureDevice";
  const int instance = sharedData_->instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance, videoChannel),
             "%s(capture_id: %d, video_channel: %d)", fn, captureId,
             videoChannel);
  // Stays in place to the end of the method, since the capturer is still used in the last
  // statement and a release of the device has to wait for this access.
  ViEInputManagerScoped inputScoped(*sharedData_->input_manager());
  ViECapturer* capturer = CapturerOrError(inputScoped, captureId, fn);
  if (!capturer)
    return -1;
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder = scoped.Encoder(videoChannel);
  if (!encoder) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
               "%s: Channel %d doesn't exist", fn, videoChannel);
    sharedData_->SetLastError(kViECaptureDeviceInvalidChannelId);
    return -1;
  }
  // A receive-only channel is given the encoder of another channel, so the ids differ. If channel
  // 1 was created to receive on the basis of channel 0, Encoder(1) reports channel 0, and 0 != 1
  // refuses the connection.
  if (encoder->ChannelId() != videoChannel) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
               "Can't connect capture device to a receive only channel.");
    sharedData_->SetLastError(kViECaptureDeviceInvalidChannelId);
    return -1;
  }
  // An encoder takes one source at a time. Any kind of frame provider counts here, not just a
  // capture device, so a channel fed by another kind is refused too.
  if (inputScoped.FrameProvider(encoder)) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
               "%s: Channel %d already connected to a capture device.", fn,
               videoChannel);
    sharedData_->SetLastError(kViECaptureDeviceAlreadyConnected);
    return -1;
  }
  VideoCodec codec;
  // Tries first to let the capture side deliver frames already encoded with the encoder's current
  // codec. The codec is used only if GetEncoder succeeded, as && stops at the first failure. A
  // failure of either step is no error: the capturer is then registered to feed the encoder in the
  // ordinary way below.
  if (encoder->GetEncoder(codec) == 0 &&
      capturer->PreEncodeToViEEncoder(codec, *encoder, videoChannel) == 0)
    return 0;
  return sharedData_->Result(capturer->RegisterFrameCallback(videoChannel, encoder),
                kViECaptureDeviceUnknownError);
}

// Works back from the channel to its encoder and from there to the provider feeding it, so the
// caller needs no captureId. The device itself stays allocated and can be connected again.
int ViECaptureImpl::DisconnectCaptureDevice(const int videoChannel) {
  const char* fn = "morva::ViECaptureImpl::DisconnectCaptureDevice";
  const int instance = sharedData_->instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance, videoChannel),
             "%s(video_channel: %d)", fn, videoChannel);
  ViEScopedChannelAccess scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder = scoped.Encoder(videoChannel);
  if (!encoder) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance, videoChannel),
               "%s: Channel %d doesn't exist", fn, videoChannel);
    sharedData_->SetLastError(kViECaptureDeviceInvalidChannelId);
    return -1;
  }
  ViEInputManagerScoped inputScoped(*sharedData_->input_manager());
  ViEFrameProviderBase* provider = inputScoped.FrameProvider(encoder);
  // Null is tested first because Id() needs an object. The range, both ends included, tells
  // capture devices from other kinds of provider, which must not be cut off through this
  // interface; a channel fed by one of those counts as not connected.
  if (!provider || provider->Id() < kViECaptureIdBase ||
      provider->Id() > kViECaptureIdMax) {
    // Traced as a warning, yet the call still fails with -1 and a code.
    Trace::Add(kTraceWarning, kTraceVideo, ViETraceId(instance, videoChannel),
               "%s: No capture device connected to channel %d", fn,
               videoChannel);
    sharedData_->SetLastError(kViECaptureDeviceNotConnected);
    return -1;
  }
  // Goes through the provider base class, so no cast to a capturer is needed.
  return sharedData_->Result(provider->DeregisterFrameCallback(encoder),
                kViECaptureDeviceUnknownError);
}

// Starts the device itself and has no need of a connected channel: this method checks only that
// the device exists and is not running.
int ViECaptureImpl::StartCapture(const int captureId,
                                 const CaptureCapability& captureCapability) {
  const char* fn = "morva::ViECaptureImpl::StartCapture";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), captureId),
             "%s(capture_id: %d)", fn, captureId);
  // Held while the device starts, so ReleaseCaptureDevice in another thread waits until this call
  // is done.
  ViEInputManagerScoped scoped(*sharedData_->input_manager());
  ViECapturer* capturer = CapturerOrError(scoped, captureId, fn);
  if (!capturer)
    return -1;
  // A running device is refused, not restarted with the new capability. To change the format, call
  // StopCapture first.
  if (capturer->Started()) {
    sharedData_->SetLastError(kViECaptureDeviceAlreadyStarted);
    return -1;
  }
  return sharedData_->Result(capturer->Start(captureCapability),
                kViECaptureDeviceUnknownError);
}

// The counterpart of StartCapture. It leaves the device allocated, so the same captureId can be
// started again.
int ViECaptureImpl::StopCapture(const int captureId) {
  const char* fn = "morva::ViECaptureImpl::StopCapture";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), captureId),
             "%s(capture_id: %d)", fn, captureId);
  ViEInputManagerScoped scoped(*sharedData_->input_manager());
  ViECapturer* capturer = CapturerOrError(scoped, captureId, fn);
  if (!capturer)
    return -1;
  // Stopping twice is an error, not a no-op: after a successful start, the first stop can return 0
  // and the second returns -1 with 12304.
  if (!capturer->Started()) {
    sharedData_->SetLastError(kViECaptureDeviceNotStarted);
    return -1;
  }
  return sharedData_->Result(capturer->Stop(), kViECaptureDeviceUnknownError);
}

// The capturer, not this method, decides which angles are accepted.
int ViECaptureImpl::SetRotateCapturedFrames(const int captureId,
                                            const int rotationDegrees) {
  const char* fn = "morva::ViECaptureImpl::SetRotateCapturedFrames";
  // For the trace only. An angle of 45 is logged as -1, while the capturer below still receives
  // 45.
  const int shown = rotationDegrees == 0 || rotationDegrees == 90 ||
                            rotationDegrees == 180 || rotationDegrees == 270
                        ? rotationDegrees
                        : -1;
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), captureId),
             "%s(capture_id: %d, rotation: %d)", fn, captureId, shown);
  ViEInputManagerScoped scoped(*sharedData_->input_manager());
  ViECapturer* capturer = CapturerOrError(scoped, captureId, fn);
  if (!capturer)
    return -1;
  return sharedData_->Result(capturer->SetRotateCapturedFrames(rotationDegrees),
                kViECaptureDeviceUnknownError);
}

// The delay is in milliseconds and is set per device, so it concerns whatever that device feeds.
int ViECaptureImpl::SetCaptureDelay(const int captureId,
                                    const unsigned int captureDelayMs) {
  const char* fn = "morva::ViECaptureImpl::SetCaptureDelay";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), captureId),
             "%s(capture_id: %d, capture_delay_ms %u)", fn, captureId,
             captureDelayMs);
  ViEInputManagerScoped scoped(*sharedData_->input_manager());
  ViECapturer* capturer = CapturerOrError(scoped, captureId, fn);
  if (!capturer)
    return -1;
  // The capturer takes a signed 32-bit value, so the delay must not exceed 2147483647 to keep its
  // meaning.
  return sharedData_->Result(capturer->SetCaptureDelay(static_cast<int32_t>(captureDelayMs)),
                kViECaptureDeviceUnknownError);
}

// Asks by unique id, so no captureId and no scoped access are involved. The result is the
// manager's own, and it gives the caller the number of entries to ask GetCaptureCapability for.
int ViECaptureImpl::NumberOfCapabilities(const char* uniqueIdUTF8,
                                         const unsigned int) {
  const char* fn = "morva::ViECaptureImpl::NumberOfCapabilities";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(capture_device_name: %s)", fn,
             uniqueIdUTF8 ? uniqueIdUTF8 : "");
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  return sharedData_->input_manager()->NumberOfCaptureCapabilities(
      uniqueIdUTF8);
}

int ViECaptureImpl::GetCaptureCapability(const char* uniqueIdUTF8,
                                         const unsigned int,
                                         const unsigned int capabilityNumber,
                                         CaptureCapability& capability) {
  const char* fn = "morva::ViECaptureImpl::GetCaptureCapability";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(capture_device_name: %s)", fn,
             uniqueIdUTF8 ? uniqueIdUTF8 : "");
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  // Unlike the count above, a failure here is given a code, the general 12310. |capability| is
  // handed to the manager to fill in, so it should be read only after a 0.
  return sharedData_->Result(sharedData_->input_manager()->GetCaptureCapability(
                    uniqueIdUTF8, capabilityNumber, capability),
                kViECaptureDeviceUnknownError);
}

// x, y and the parent window place the dialog and are passed on unchanged.
int ViECaptureImpl::ShowCaptureSettingsDialogBox(
    const char* uniqueIdUTF8, const unsigned int, const char* dialogTitle,
    void* parentWindow, const unsigned int x, const unsigned int y) {
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(capture_id: %s)",
             "morva::ViECaptureImpl::ShowCaptureSettingsDialogBox",
             uniqueIdUTF8 ? uniqueIdUTF8 : "");
  // The manager's result is returned directly, and no error code is set here.
  return sharedData_->input_manager()->DisplayCaptureSettingsDialogBox(
      uniqueIdUTF8, dialogTitle, parentWindow, x, y);
}

// |orientation| is an output and means something only when the call returns 0.
int ViECaptureImpl::GetOrientation(const char* uniqueIdUTF8,
                                   int& orientation) {
  const char* fn = "morva::ViECaptureImpl::GetOrientation";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(capture_device_name: %s)", fn,
             uniqueIdUTF8 ? uniqueIdUTF8 : "");
  if (!sharedData_->CheckInitialized(fn))
    return -1;
  return sharedData_->Result(
      sharedData_->input_manager()->GetOrientation(uniqueIdUTF8, orientation),
      kViECaptureDeviceUnknownError);
}

// Only switches the detection. The receiver of the alarms is set by RegisterObserver, and neither
// method checks here that the other was called.
int ViECaptureImpl::EnableBrightnessAlarm(const int captureId,
                                          const bool enable) {
  const char* fn = "morva::ViECaptureImpl::EnableBrightnessAlarm";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), captureId),
             "%s(capture_id: %d, enable: %d)", fn, captureId, enable);
  ViEInputManagerScoped scoped(*sharedData_->input_manager());
  ViECapturer* capturer = CapturerOrError(scoped, captureId, fn);
  if (!capturer)
    return -1;
  return sharedData_->Result(capturer->EnableBrightnessAlarm(enable),
                kViECaptureDeviceUnknownError);
}

// The observer is an abstract class taken by reference and can't be copied, so it must stay alive
// until DeregisterObserver has returned.
int ViECaptureImpl::RegisterObserver(const int captureId,
                                     ViECaptureObserver& observer) {
  const char* fn = "morva::ViECaptureImpl::RegisterObserver";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), captureId),
             "%s(capture_id: %d)", fn, captureId);
  ViEInputManagerScoped scoped(*sharedData_->input_manager());
  ViECapturer* capturer = CapturerOrError(scoped, captureId, fn);
  if (!capturer)
    return -1;
  // A device has one observer at most. A second one is refused and the first stays in place, so
  // replacing it takes a DeregisterObserver first.
  if (capturer->IsObserverRegistered()) {
    Trace::Add(kTraceError, kTraceVideo,
               ViETraceId(sharedData_->instance_id(), captureId),
               "%s: Observer already registered", fn);
    sharedData_->SetLastError(kViECaptureObserverAlreadyRegistered);
    return -1;
  }
  return sharedData_->Result(capturer->RegisterObserver(observer),
                kViECaptureDeviceUnknownError);
}

// Needs only the captureId, as there is at most one observer per device to remove.
int ViECaptureImpl::DeregisterObserver(const int captureId) {
  const char* fn = "morva::ViECaptureImpl::DeregisterObserver";
  Trace::Add(kTraceApiCall, kTraceVideo,
             ViETraceId(sharedData_->instance_id(), captureId),
             "%s(capture_id: %d)", fn, captureId);
  ViEInputManagerScoped scoped(*sharedData_->input_manager());
  ViECapturer* capturer = CapturerOrError(scoped, captureId, fn);
  if (!capturer)
    return -1;
  // Removing an observer that isn't there fails with 12309, so a second call in a row is reported
  // to the caller.
  if (!capturer->IsObserverRegistered()) {
    sharedData_->SetLastError(kViECaptureDeviceObserverNotRegistered);
    return -1;
  }
  return sharedData_->Result(capturer->DeRegisterObserver(), kViECaptureDeviceUnknownError);
}

}  // namespace morva
