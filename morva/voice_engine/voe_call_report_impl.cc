#include "morva/voice_engine/voe_call_report_impl.h"

#include "morva/system/trace.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoECallReportImpl::VoECallReportImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoECallReportImpl() - ctor");
}

VoECallReportImpl::~VoECallReportImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "~VoECallReportImpl() - dtor");
}

}  // namespace morva
