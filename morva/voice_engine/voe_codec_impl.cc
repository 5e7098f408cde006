#include "morva/voice_engine/voe_codec_impl.h"

#include "morva/system/trace.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoECodec* VoECodec::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoECodecImpl*>(engine);
}

VoECodecImpl::VoECodecImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1), "VoECodecImpl() - ctor");
}

VoECodecImpl::~VoECodecImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "~VoECodecImpl() - dtor");
}

}  // namespace morva
