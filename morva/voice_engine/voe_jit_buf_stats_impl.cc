#include "morva/voice_engine/voe_jit_buf_stats_impl.h"

#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEJitBufStats* VoEJitBufStats::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEJitBufStatsImpl*>(engine);
}

VoEJitBufStatsImpl::VoEJitBufStatsImpl(voe::SharedData* shared) : shared_(shared) {}

VoEJitBufStatsImpl::~VoEJitBufStatsImpl() = default;

}  // namespace morva
