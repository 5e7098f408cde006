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

template <class Interface>
void VoEWrapperRelease(Interface*& interface) {
  if (interface) interface->Release();
  interface = nullptr;
}

}  // namespace

VoEWrapper::VoEWrapper()
    : engine_(morva::VoiceEngine::Create()),
      processing_(morva::VoEAudioProcessing::GetInterface(engine_)),
      base_(morva::VoEBase::GetInterface(engine_)),
      codec_(morva::VoECodec::GetInterface(engine_)),
      dtmf_(morva::VoEDtmf::GetInterface(engine_)),
      file_(morva::VoEFile::GetInterface(engine_)),
      hw_(morva::VoEHardware::GetInterface(engine_)),
      media_(morva::VoEExternalMedia::GetInterface(engine_)),
      jitbuf_(morva::VoEJitBufStats::GetInterface(engine_)),
      network_(morva::VoENetwork::GetInterface(engine_)),
      rtp_(morva::VoERTP_RTCP::GetInterface(engine_)),
      sync_(morva::VoEVideoSync::GetInterface(engine_)),
      volume_(morva::VoEVolumeControl::GetInterface(engine_)) {}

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
