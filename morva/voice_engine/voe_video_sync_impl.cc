/*
 * Lets a caller line audio up with video by reading and setting playout delay, timestamps and
 * sequence numbers. Most calls go through an ApiCall to a channel and return the channel's result,
 * with -1 if the engine is not initialised or the channel is unknown. The playout buffer size is
 * the exception: it comes from the shared audio device and needs no channel. Outputs are left
 * alone when a call fails before reaching its source.
 */
#include "morva/voice_engine/voe_video_sync_impl.h"

#include "morva/audio_device/audiodevicemodule.h"
#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

// Adds a reference to the engine and returns that same object as this interface. Each non-null
// result must be matched by one Release.
VoEVideoSync* VoEVideoSync::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEVideoSyncImpl*>(engine);
}

// Reads the instance id through |shared| straight away, so the pointer must be valid at
// construction; the destructor reads it again.
VoEVideoSyncImpl::VoEVideoSyncImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEVideoSyncImpl::VoEVideoSyncImpl() - ctor");
}

VoEVideoSyncImpl::~VoEVideoSyncImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEVideoSyncImpl::~VoEVideoSyncImpl() - dtor");
}

int VoEVideoSyncImpl::GetPlayoutBufferSize(int& bufferMs) {
  voe::ApiCall call(shared_, "GetPlayoutBufferSize(bufferMs=?)");
  if (!call.Initialized()) return -1;
  // The device call fills in both a type and a size, but only the size is used afterwards.
  PlayoutBufferType type = kFixedPlayoutBuffer;
  // The device reports 16 bits while the caller has an int, so the value passes through a local.
  // This also leaves |bufferMs| unchanged when the read fails.
  uint16_t size_ms = 0;
  if (shared_->audio_device()->PlayoutBuffer(&type, &size_ms) != 0) {
    return call.Fail(VE_AUDIO_DEVICE_MODULE_ERROR,
                     "GetPlayoutBufferSize() failed to read buffer size");
  }
  bufferMs = size_ms;
  call.Output("GetPlayoutBufferSize() => bufferMs=%d", bufferMs);
  return 0;
}

int VoEVideoSyncImpl::SetMinimumPlayoutDelay(int channel, int delayMs) {
  voe::ApiCall call(shared_, "SetMinimumPlayoutDelay(channel=%d, delayMs=%d)", channel, delayMs);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "SetMinimumPlayoutDelay() failed to locate channel");
  return found == nullptr ? -1 : found->SetMinimumPlayoutDelay(delayMs);
}

int VoEVideoSyncImpl::GetDelayEstimate(int channel, int& delayMs) {
  voe::ApiCall call(shared_, "GetDelayEstimate(channel=%d, delayMs=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetDelayEstimate() failed to locate channel");
  return found == nullptr ? -1 : found->GetDelayEstimate(delayMs);
}

int VoEVideoSyncImpl::SetInitTimestamp(int channel, unsigned int timestamp) {
  voe::ApiCall call(shared_, "SetInitTimestamp(channel=%d, timestamp=%lu)", channel,
                    static_cast<unsigned long>(timestamp));
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "SetInitTimestamp() failed to locate channel");
  return found == nullptr ? -1 : found->SetInitTimestamp(timestamp);
}

// The interface takes a signed short although RTP sequence numbers run from 0 to 65535. Numbers
// above 32767 arrive as negatives: the cast turns -1 into 65535 and -32768 into 32768. The call's
// text shows the signed form.
int VoEVideoSyncImpl::SetInitSequenceNumber(int channel, short sequenceNumber) {
  voe::ApiCall call(shared_, "SetInitSequenceNumber(channel=%d, sequenceNumber=%hd)", channel,
                    sequenceNumber);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "SetInitSequenceNumber() failed to locate channel");
  return found == nullptr ? -1
                          : found->SetInitSequenceNumber(static_cast<uint16_t>(sequenceNumber));
}

int VoEVideoSyncImpl::GetPlayoutTimestamp(int channel, unsigned int& timestamp) {
  voe::ApiCall call(shared_, "GetPlayoutTimestamp(channel=%d, timestamp=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetPlayoutTimestamp() failed to locate channel");
  if (found == nullptr) return -1;
  // Read into a local of the exact type that the channel's method takes by reference, then copied
  // to the caller.
  uint32_t value = 0;
  const int32_t result = found->GetPlayoutTimestamp(value);
  // Copied only on success, so a failing channel can't leave a stray 0 in |timestamp|.
  if (result == 0) timestamp = value;
  return result;
}

// Hands out a pointer that the caller must not delete. If the engine is not initialised or the
// lookup fails, |rtpRtcpModule| keeps the value it came with.
int VoEVideoSyncImpl::GetRtpRtcp(int channel, RtpRtcp*& rtpRtcpModule) {
  voe::ApiCall call(shared_, "GetRtpRtcp(channel=%i)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, nullptr);
  return found == nullptr ? -1 : found->GetRtpRtcp(rtpRtcpModule);
}

}  // namespace morva
