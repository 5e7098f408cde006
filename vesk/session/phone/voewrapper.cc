/*
 * Creates a voice engine, fetches its interfaces and keeps them together until destruction. Both
 * constructors end in the same state, one with a fresh engine and the other with pointers supplied
 * by the caller. The trace setters use static engine functions and depend on no wrapper.
 */
#include "vesk/session/phone/voewrapper.h"

#include "morva/voice_engine/voe_audio_processing.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voe_codec.h"
#include "morva/voice_engine/voe_dtmf.h"
#include "morva/voice_engine/voe_external_media.h"
#include "morva/voice_engine/voe_file.h"
#include "morva/voice_engine/voe_hardware.h"
#include "morva/voice_engine/voe_jit_buf_stats.h"
#include "morva/voice_engine/voe_network.h"
#include "morva/voice_engine/voe_rtp_rtcp.h"
#include "morva/voice_engine/voe_video_sync.h"
#include "morva/voice_engine/voe_volume_control.h"
#include "morva/voice_engine/voice_engine.h"

namespace phone {

namespace {

// The reference parameter lets the caller's own pointer be cleared; null is accepted, so a partly
// filled set can be torn down.
template <class Interface>
void VoEWrapperRelease(Interface*& interface) {
  if (interface) interface->Release();
  interface = nullptr;
}

}  // namespace

// Nothing here checks for a failed lookup; a null interface is simply stored. Each non-null one
// carries a reference that the wrapper built from this result gives back.
VoEWrapper::Interfaces VoEWrapper::NewEngine() {
  Interfaces i;
  i.engine = morva::VoiceEngine::Create();
  i.processing = morva::VoEAudioProcessing::GetInterface(i.engine);
  i.base = morva::VoEBase::GetInterface(i.engine);
  i.codec = morva::VoECodec::GetInterface(i.engine);
  i.dtmf = morva::VoEDtmf::GetInterface(i.engine);
  i.file = morva::VoEFile::GetInterface(i.engine);
  i.hw = morva::VoEHardware::GetInterface(i.engine);
  i.media = morva::VoEExternalMedia::GetInterface(i.engine);
  i.jitbuf = morva::VoEJitBufStats::GetInterface(i.engine);
  i.network = morva::VoENetwork::GetInterface(i.engine);
  i.rtp = morva::VoERTP_RTCP::GetInterface(i.engine);
  i.sync = morva::VoEVideoSync::GetInterface(i.engine);
  i.volume = morva::VoEVolumeControl::GetInterface(i.engine);
  return i;
}

VoEWrapper::VoEWrapper() : VoEWrapper(NewEngine()) {}

// Ownership moves with the pointers: no reference is added here, yet the destructor releases each
// one. Two wrappers must therefore not be built from the same set.
VoEWrapper::VoEWrapper(const Interfaces& i)
    : engine_(i.engine),
      processing_(i.processing),
      base_(i.base),
      codec_(i.codec),
      dtmf_(i.dtmf),
      file_(i.file),
      hw_(i.hw),
      media_(i.media),
      jitbuf_(i.jitbuf),
      network_(i.network),
      rtp_(i.rtp),
      sync_(i.sync),
      volume_(i.volume) {}

// A newly added interface needs its own line here, above the engine's deletion, or its reference
// would remain held when the engine goes.
VoEWrapper::~VoEWrapper() {
  VoEWrapperRelease(volume_);
  VoEWrapperRelease(sync_);
  VoEWrapperRelease(rtp_);
  VoEWrapperRelease(network_);
  VoEWrapperRelease(jitbuf_);
  VoEWrapperRelease(media_);
  VoEWrapperRelease(hw_);
  VoEWrapperRelease(file_);
  VoEWrapperRelease(dtmf_);
  VoEWrapperRelease(codec_);
  VoEWrapperRelease(base_);
  VoEWrapperRelease(processing_);
  if (engine_) morva::VoiceEngine::Delete(engine_);
}

// Depends on the base interface rather than the engine pointer, so an engine without a base still
// yields -1.
int VoEWrapper::error() const { return base_ ? base_->LastError() : -1; }

int VoETraceWrapper::SetTraceFilter(unsigned int filter) {
  return morva::VoiceEngine::SetTraceFilter(filter);
}

int VoETraceWrapper::SetTraceFile(const char* file_name) {
  return morva::VoiceEngine::SetTraceFile(file_name, false);
}

int VoETraceWrapper::SetTraceCallback(morva::TraceCallback* callback) {
  return morva::VoiceEngine::SetTraceCallback(callback);
}

}  // namespace phone
