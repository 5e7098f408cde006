// The engine's part behind the call report interface: one of the fourteen
// parts of the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release).
#ifndef MORVA_VOICE_ENGINE_VOE_CALL_REPORT_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_CALL_REPORT_IMPL_H_

#include "morva/voice_engine/voe_call_report.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoECallReportImpl : public VoECallReport {
 protected:
  explicit VoECallReportImpl(voe::SharedData* shared);
  ~VoECallReportImpl() override;

  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_CALL_REPORT_IMPL_H_
