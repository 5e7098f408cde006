/*
 * Manages the halves' addresses of the exchange buffer: a reset nulls them in both, and a
 * controller call sets the controller's own before running it.
 */
#include "morva/audio_coding/jitbuf/jitbuf_instance.h"

#include "morva/audio_coding/jitbuf/playout_controller.h"

void MorvaJitBuf_ResetAddresses(MorvaJitBuf_Inst* inst) {
  MorvaJitBuf_McuAddressInit(&inst->mcu, nullptr, nullptr, inst);
  MorvaJitBuf_AddressInit(&inst->dsp, nullptr, nullptr, inst);
}

int MorvaJitBuf_CallMcu(MorvaJitBuf_Inst* inst, MorvaJitBuf_SharedMem* shared) {
  inst->mcu.answer = &shared->answer;
  inst->mcu.report = &shared->report;
  return MorvaJitBuf_SignalMcu(&inst->mcu);
}
