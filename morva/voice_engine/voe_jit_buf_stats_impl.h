// The engine's part behind the jitter-buffer statistics interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_JIT_BUF_STATS_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_JIT_BUF_STATS_IMPL_H_

#include "morva/voice_engine/voe_jit_buf_stats.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEJitBufStatsImpl : public VoEJitBufStats {
 public:
  int GetNetworkStatistics(int channel, ACMNetworkStatistics& stats) override;

 protected:
  explicit VoEJitBufStatsImpl(voe::SharedData* shared);
  ~VoEJitBufStatsImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_JIT_BUF_STATS_IMPL_H_
