/*
 * Connects an application's cipher to a channel and refuses the engine's own SRTP. The two cipher
 * methods require Init and an existing channel, then hand over to that channel and return its
 * result; no cipher is remembered here. The four SRTP methods trace their call and fail with
 * VE_FUNCTION_NOT_SUPPORTED, without looking at the engine's state or the channel.
 */
#include "morva/voice_engine/voe_encryption_impl.h"

#include <cstdint>

#include "morva/system/trace.h"
#include "morva/voice_engine/api_call.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/shared_data.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "morva/voice_engine/voice_engine_impl.h"

namespace morva {

// The instance id is read straight away, so |shared| must be ready before this part is
// constructed.
VoEEncryptionImpl::VoEEncryptionImpl(voe::SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEEncryptionImpl::VoEEncryptionImpl() - ctor");
}

// The trace needs |shared_| once more, so the shared data must still be alive here.
VoEEncryptionImpl::~VoEEncryptionImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEEncryptionImpl::~VoEEncryptionImpl() - dtor");
}

int VoEEncryptionImpl::RegisterExternalEncryption(int channel, ExternalEncryption& encryption) {
  // The cipher's address is cut to its low 32 bits to match %x, so on a 64-bit platform the trace
  // shows only part of it.
  voe::ApiCall call(shared_, "RegisterExternalEncryption(channel=%d, encryption=0x%x)", channel,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(&encryption)));
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "RegisterExternalEncryption() failed to locate channel");
  // The cipher goes on by reference and the channel's answer is returned unchanged, so registering
  // twice is for the channel to judge.
  return found == nullptr ? -1 : found->RegisterExternalEncryption(encryption);
}

int VoEEncryptionImpl::DeRegisterExternalEncryption(int channel) {
  voe::ApiCall call(shared_, "DeRegisterExternalEncryption(channel=%d)", channel);
  if (!call.Initialized()) return -1;
  voe::Channel* found =
      call.GetChannel(channel, "DeRegisterExternalEncryption() failed to locate channel");
  return found == nullptr ? -1 : found->DeRegisterExternalEncryption();
}

// The SRTP rows trace "?" for the key: it never reaches the trace.
int VoEEncryptionImpl::EnableSRTPSend(int channel, int cipherType, int cipherKeyLength,
                                      int authType, int authKeyLength, int authTagLength, int level,
                                      const unsigned char key[30], bool useForRTCP) {
  // All arguments but the key are traced as given, even though the call is bound to fail; none of
  // them is validated.
  voe::ApiCall call(shared_,
                    "EnableSRTPSend(channel=%i, cipherType=%i, cipherKeyLength=%i, authType=%i, "
                    "authKeyLength=%i, authTagLength=%i, level=%i, key=?, useForRTCP=%d)",
                    channel, cipherType, cipherKeyLength, authType, authKeyLength, authTagLength,
                    level, useForRTCP);
  (void)key;
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "EnableSRTPSend() SRTP is not supported");
}

// An unknown channel gives the same error as a valid one, because no lookup takes place.
int VoEEncryptionImpl::DisableSRTPSend(int channel) {
  voe::ApiCall call(shared_, "DisableSRTPSend(channel=%i)", channel);
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "DisableSRTPSend() SRTP is not supported");
}

int VoEEncryptionImpl::EnableSRTPReceive(int channel, int cipherType, int cipherKeyLength,
                                         int authType, int authKeyLength, int authTagLength,
                                         int level, const unsigned char key[30], bool useForRTCP) {
  voe::ApiCall call(shared_,
                    "EnableSRTPReceive(channel=%i, cipherType=%i, cipherKeyLength=%i, authType=%i, "
                    "authKeyLength=%i, authTagLength=%i, level=%i, key=?, useForRTCP=%d)",
                    channel, cipherType, cipherKeyLength, authType, authKeyLength, authTagLength,
                    level, useForRTCP);
  (void)key;
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "EnableSRTPReceive() SRTP is not supported");
}

int VoEEncryptionImpl::DisableSRTPReceive(int channel) {
  voe::ApiCall call(shared_, "DisableSRTPReceive(channel=%i)", channel);
  return call.Fail(VE_FUNCTION_NOT_SUPPORTED, "DisableSRTPReceive() SRTP is not supported");
}

}  // namespace morva
