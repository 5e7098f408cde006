#include "morva/voice_engine/voe_jit_buf_stats_impl.h"

#include "morva/system/trace.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEJitBufStats* VoEJitBufStats::GetInterface(VoiceEngine* voiceEngine) {
  VoiceEngineImpl* engine = VoiceEngineImpl::AddReference(voiceEngine);
  return engine == nullptr ? nullptr : static_cast<VoEJitBufStatsImpl*>(engine);
}

VoEJitBufStatsImpl::VoEJitBufStatsImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEJitBufStatsImpl::VoEJitBufStatsImpl() - ctor");
}

VoEJitBufStatsImpl::~VoEJitBufStatsImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEJitBufStatsImpl::~VoEJitBufStatsImpl() - dtor");
}

}  // namespace morva
