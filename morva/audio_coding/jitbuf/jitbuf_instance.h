// The whole jitter-buffer instance as it lies in caller memory: the signal
// half, the controller half, the last error and the stereo role lock, and
// the buffer the two halves exchange every call.
#ifndef MORVA_AUDIO_CODING_JITBUF_JITBUF_INSTANCE_H_
#define MORVA_AUDIO_CODING_JITBUF_JITBUF_INSTANCE_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/jitbuf_dsp.h"
#include "morva/audio_coding/jitbuf/jitbuf_exchange.h"
#include "morva/audio_coding/jitbuf/jitbuf_mcu.h"

struct MorvaJitBuf_Inst {
  MorvaJitBuf_DspInst dsp;
  MorvaJitBuf_McuInst mcu;
  int16_t error_code;  // the last failure's magnitude (a few are kept negative)
  int16_t master_slave_lock;  // 0 free, 1 used as master, 2 as slave
  MorvaJitBuf_SharedMem shared;
};

// Both halves' shared-buffer addresses cleared, their back-pointers set.
void MorvaJitBuf_ResetAddresses(MorvaJitBuf_Inst* inst);

// Points both halves at |shared| and runs the controller: its result.
int MorvaJitBuf_CallMcu(MorvaJitBuf_Inst* inst, MorvaJitBuf_SharedMem* shared);

#endif  // MORVA_AUDIO_CODING_JITBUF_JITBUF_INSTANCE_H_
