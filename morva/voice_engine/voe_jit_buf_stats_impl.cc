/*
 * Fetches a channel's jitter-buffer statistics by finding the channel through the shared engine
 * data and letting it fill the caller's structure.
 */
#include "morva/voice_engine/voe_jit_buf_stats_impl.h"

#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

// The returned pointer is a base class of the engine object itself, so it is released, not
// deleted.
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

// An uninitialized engine or an unknown channel gives -1 with |stats| untouched. Otherwise the
// channel's own result is returned.
int VoEJitBufStatsImpl::GetNetworkStatistics(int channel, ACMNetworkStatistics& stats) {
  voe::ApiCall call(shared_, "GetNetworkStatistics(channel=%d, stats=?)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found = call.GetChannel(channel, "GetNetworkStatistics() failed to locate channel");
  return found == nullptr ? -1 : found->GetNetworkStatistics(stats);
}

}  // namespace morva
