#include "morva/voice_engine/voe_call_report_impl.h"

#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoECallReportImpl::VoECallReportImpl(voe::SharedData* shared) : shared_(shared) {}

VoECallReportImpl::~VoECallReportImpl() = default;

}  // namespace morva
