#include "morva/voice_engine/voe_encryption_impl.h"

#include "morva/system/trace.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEEncryptionImpl::VoEEncryptionImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEEncryptionImpl::VoEEncryptionImpl() - ctor");
}

VoEEncryptionImpl::~VoEEncryptionImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEEncryptionImpl::~VoEEncryptionImpl() - dtor");
}

}  // namespace morva
