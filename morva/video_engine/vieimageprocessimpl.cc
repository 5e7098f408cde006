/*
 * Carries out the image-processing calls by finding the object that does the work and passing the
 * request on. Each call traces itself, opens a scoped view of the input or channel manager, looks
 * up a capturer, encoder or channel by id, and forwards the filter or switch. Failures come back
 * as -1, with the reason stored as the last error in the shared data, where the base interface's
 * LastError() reads it. No filter or switch state is kept here; the object found decides whether a
 * request is a duplicate.
 */
#include "morva/video_engine/vieimageprocessimpl.h"

#include "morva/system/trace.h"
#include "morva/video_engine/viecapturer.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/viechannelmanager.h"
#include "morva/video_engine/viedefines.h"
#include "morva/video_engine/vieencoder.h"
#include "morva/video_engine/vieinputmanager.h"
#include "morva/video_engine/viesharedata.h"

namespace morva {

ViEImageProcessImpl::ViEImageProcessImpl(ViESharedData* sharedData)
    : sharedData_(sharedData) {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViEImageProcessImpl::ViEImageProcessImpl() Ctor");
}

ViEImageProcessImpl::~ViEImageProcessImpl() {
  Trace::Add(kTraceMemory, kTraceVideo, sharedData_->instance_id(),
             "ViEImageProcessImpl::~ViEImageProcessImpl() Dtor");
}

// Leaves the counting to the shared data but hands it this object's own counter, the same one that
// RefCount() exposes.
int ViEImageProcessImpl::Release() {
  return sharedData_->ReleaseInterface(
      refCount_, "ViEImageProcess::Release()",
      "ViEImageProcess release too many times", "ViEImageProcess", 12004);
}

// Looks the capturer up and, when there is none, traces under the caller's name and sets 12801, so
// that callers only have to return -1. The pointer comes out of the caller's scoped object and
// should not be used after that object is gone.
ViECapturer* ViEImageProcessImpl::CapturerOrError(
    const ViEInputManagerScoped& scoped, int captureId, const char* function) {
  ViECapturer* capturer = scoped.Capture(captureId);
  if (!capturer) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(sharedData_->instance_id()),
               "%s: Capture device %d doesn't exist", function, captureId);
    sharedData_->SetLastError(kViEImageProcessInvalidCaptureId);
  }
  return capturer;
}

// Same pattern as for capturers, but asks the channel manager for the encoder that serves the
// channel. A miss sets 12800, the same code as a missing channel.
ViEEncoder* ViEImageProcessImpl::EncoderOrError(
    const ViEChannelManagerScoped& scoped, int videoChannel,
    const char* function) {
  ViEEncoder* encoder = scoped.Encoder(videoChannel);
  if (!encoder) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(sharedData_->instance_id()),
               "%s: Channel %d doesn't exist", function, videoChannel);
    sharedData_->SetLastError(kViEImageProcessInvalidChannelId);
  }
  return encoder;
}

ViEChannel* ViEImageProcessImpl::ChannelOrError(
    const ViEChannelManagerScoped& scoped, int videoChannel,
    const char* function) {
  ViEChannel* channel = scoped.Channel(videoChannel);
  if (!channel) {
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(sharedData_->instance_id()),
               "%s: Channel %d doesn't exist", function, videoChannel);
    sharedData_->SetLastError(kViEImageProcessInvalidChannelId);
  }
  return channel;
}

// Folds any non-zero result into -1 and picks the code from the direction of the call, not from
// the result's value. For example, registering over an existing filter gives 12802, while removing
// one that was never set gives 12803. The last error is left untouched on success.
int ViEImageProcessImpl::FilterResult(int result, bool set) {
  if (result == 0)
    return 0;
  sharedData_->SetLastError(set ? kViEImageProcessFilterExists
                                : kViEImageProcessFilterDoesNotExist);
  return -1;
}

// Counterpart of FilterResult for on/off requests: a refused enable sets 12804, a refused disable
// 12805. The object's own result value is dropped here too.
int ViEImageProcessImpl::SwitchResult(int result, bool enable) {
  if (result == 0)
    return 0;
  sharedData_->SetLastError(enable ? kViEImageProcessAlreadyEnabled
                                   : kViEImageProcessAlreadyDisabled);
  return -1;
}

int ViEImageProcessImpl::RegisterCaptureEffectFilter(
    const int captureId, ViEEffectFilter& captureFilter) {
  const char* fn = "morva::ViEImageProcessImpl::RegisterCaptureEffectFilter";
  const int instance = sharedData_->instance_id();
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(instance),
             "%s(capture_id: %d)", fn, captureId);
  // Tested before any lookup, so an uninitialized engine reports 12000 whatever the capture id is.
  if (!sharedData_->Initialized()) {
    sharedData_->SetLastError(12000);
    Trace::Add(kTraceError, kTraceVideo, ViETraceId(instance),
               "%s - ViE instance %d not initialized", fn, instance);
    return -1;
  }
  // Declared ahead of the lookup so that it lives until the function returns, which covers the
  // whole use of the capturer.
  ViEInputManagerScoped scoped(*sharedData_->input_manager());
  ViECapturer* capturer = CapturerOrError(scoped, captureId, fn);
  if (!capturer)
    return -1;
  // Only the address is passed on; no copy of the filter is made here, and the caller keeps
  // ownership.
  return FilterResult(capturer->RegisterEffectFilter(&captureFilter), true);
}

int ViEImageProcessImpl::DeregisterCaptureEffectFilter(const int captureId) {
  const char* fn = "morva::ViEImageProcessImpl::DeregisterCaptureEffectFilter";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(capture_id: %d)", fn, captureId);
  ViEInputManagerScoped scoped(*sharedData_->input_manager());
  ViECapturer* capturer = CapturerOrError(scoped, captureId, fn);
  if (!capturer)
    return -1;
  // Removal is a registration of null. The false argument makes a refusal read as "no filter
  // there" instead of "filter exists".
  return FilterResult(capturer->RegisterEffectFilter(nullptr), false);
}

// The send filter is set on the channel's encoder, not on the channel, so it is separate from the
// render filter that the same channel id can carry.
int ViEImageProcessImpl::RegisterSendEffectFilter(const int videoChannel,
                                                  ViEEffectFilter& sendFilter) {
  const char* fn = "morva::ViEImageProcessImpl::RegisterSendEffectFilter";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(video_channel: %d)", fn, videoChannel);
  ViEChannelManagerScoped scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder = EncoderOrError(scoped, videoChannel, fn);
  if (!encoder)
    return -1;
  return FilterResult(encoder->RegisterEffectFilter(&sendFilter), true);
}

int ViEImageProcessImpl::DeregisterSendEffectFilter(const int videoChannel) {
  const char* fn = "morva::ViEImageProcessImpl::DeregisterSendEffectFilter";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(video_channel: %d)", fn, videoChannel);
  ViEChannelManagerScoped scoped(*sharedData_->channel_manager());
  ViEEncoder* encoder = EncoderOrError(scoped, videoChannel, fn);
  if (!encoder)
    return -1;
  return FilterResult(encoder->RegisterEffectFilter(nullptr), false);
}

// Works on the channel object itself, so a render filter can be set whether or not the encoder has
// a send filter.
int ViEImageProcessImpl::RegisterRenderEffectFilter(
    const int videoChannel, ViEEffectFilter& renderFilter) {
  const char* fn = "morva::ViEImageProcessImpl::RegisterRenderEffectFilter";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(video_channel: %d)", fn, videoChannel);
  ViEChannelManagerScoped scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return FilterResult(channel->RegisterEffectFilter(&renderFilter), true);
}

int ViEImageProcessImpl::DeregisterRenderEffectFilter(const int videoChannel) {
  const char* fn = "morva::ViEImageProcessImpl::DeregisterRenderEffectFilter";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(video_channel: %d)", fn, videoChannel);
  ViEChannelManagerScoped scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return FilterResult(channel->RegisterEffectFilter(nullptr), false);
}

int ViEImageProcessImpl::EnableDeflickering(const int captureId,
                                            const bool enable) {
  const char* fn = "morva::ViEImageProcessImpl::EnableDeflickering";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(capture_id: %d, enable: %d)", fn, captureId, enable);
  ViEInputManagerScoped scoped(*sharedData_->input_manager());
  ViECapturer* capturer = CapturerOrError(scoped, captureId, fn);
  if (!capturer)
    return -1;
  // The flag goes in twice: once as the request, once to choose between the two error codes if the
  // capturer refuses.
  return SwitchResult(capturer->EnableDeflickering(enable), enable);
}

// A repeated enable is not necessarily an error: the result depends on the capturer, and the unit
// test expects 0 for a second enable in a row, unlike deflickering.
int ViEImageProcessImpl::EnableDenoising(const int captureId,
                                         const bool enable) {
  const char* fn = "morva::ViEImageProcessImpl::EnableDenoising";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(capture_id: %d, enable: %d)", fn, captureId, enable);
  ViEInputManagerScoped scoped(*sharedData_->input_manager());
  ViECapturer* capturer = CapturerOrError(scoped, captureId, fn);
  if (!capturer)
    return -1;
  return SwitchResult(capturer->EnableDenoising(enable), enable);
}

// Takes a channel id where the other two switches take a capture id, so a wrong id is reported as
// 12800 and not 12801.
int ViEImageProcessImpl::EnableColorEnhancement(const int videoChannel,
                                                const bool enable) {
  const char* fn = "morva::ViEImageProcessImpl::EnableColorEnhancement";
  Trace::Add(kTraceApiCall, kTraceVideo, ViETraceId(sharedData_->instance_id()),
             "%s(video_channel: %d, enable: %d)", fn, videoChannel, enable);
  ViEChannelManagerScoped scoped(*sharedData_->channel_manager());
  ViEChannel* channel = ChannelOrError(scoped, videoChannel, fn);
  if (!channel)
    return -1;
  return SwitchResult(channel->EnableColorEnhancement(enable), enable);
}

}  // namespace morva
