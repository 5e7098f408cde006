#include "morva/voice_engine/voe_encryption_impl.h"

#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

VoEEncryptionImpl::VoEEncryptionImpl(voe::SharedData* shared) : shared_(shared) {}

VoEEncryptionImpl::~VoEEncryptionImpl() = default;

}  // namespace morva
