/*
 * Brings the signal half into a known state: addresses and call length, playout positions,
 * concealment and noise defaults, and the post-decode voice activity detector. MorvaJitBuf_DSPInit
 * reads the pointers and call length back out of the record it is about to clear, so they have to
 * be set first, as MorvaJitBuf_AddressInit does for some of them. The history flush in turn relies
 * on the multiple and overlap that the initialisation computed.
 */
#include "morva/audio_coding/jitbuf/jitbuf_dsp.h"

#include <cstring>

#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_coding/jitbuf/dsp_helpers.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

int MorvaJitBuf_DSPInit(MorvaJitBuf_DspInst* inst, int frequency) {
  if (frequency != 8000 && frequency != 16000 && frequency != 32000) {
    return -kJitBufCodecDbUnsupportedFs;
  }
  // What outlives a new decoder or frequency.
  MorvaJitBuf_Report* const report = inst->report;
  const MorvaJitBuf_Answer* const answer = inst->answer;
  void* const main_inst = inst->main_inst;
  const int16_t ms_per_call = inst->ms_per_call;
  CngDecoderState* const cng = inst->cng;
  const MorvaJitBuf_PostDecodeVad vad = inst->vad;
  const MorvaJitBuf_DspStats stats = inst->stats;
  const int32_t bgn_mode = inst->bgn_mode;
  MorvaJitBuf_MasterSlaveInfo* const ms_info = inst->ms_info;

  // The working room is scratch: only the state is cleared.
  std::memset(inst, 0, offsetof(MorvaJitBuf_DspInst, decoded));
  inst->report = report;
  inst->answer = answer;
  inst->main_inst = main_inst;
  inst->ms_per_call = ms_per_call;
  inst->cng = cng;
  inst->vad = vad;
  inst->stats = stats;
  inst->bgn_mode = bgn_mode;
  inst->ms_info = ms_info;

  // At 32000 Hz m is 4, so 10 ms calls give 320 samples per call, a last frame of 960, an end
  // position of 2260, an overlap of 20 and a play position of 2240.
  const int m = MorvaJitBuf_CalcFsMult(frequency);
  inst->fs = static_cast<uint16_t>(frequency);
  inst->fs_mult = static_cast<int16_t>(m);
  inst->samples_per_call = static_cast<int16_t>(ms_per_call * 8 * m);
  inst->last_frame_length = static_cast<int16_t>(ms_per_call * 24 * m);
  inst->end_position = kJitBufHistoryLength * m;
  inst->overlap = static_cast<int16_t>(5 * m);
  inst->play_position = inst->end_position - inst->overlap;
  inst->fade_factor = 16384;
  inst->seed = 777;
  inst->seed_increment = 1;
  inst->expand.fade_factor = 16384;
  inst->bgn.energy = 2500;
  inst->bgn.threshold = 500000;
  // 1.0 in Q12; the clear above left the other coefficients zero.
  inst->bgn.filter[0] = 4096;
  inst->bgn.scale = 20000;
  inst->bgn.scale_shift = 24;
  inst->bgn.valid = 0;

  int result = 0;
  if (inst->cng != nullptr) result |= MorvaCng_InitDecoder(inst->cng);
  // Needs the detector copied back above, and runs even when the comfort-noise decoder failed.
  result |= MorvaJitBuf_PostDecodeVadInit(&inst->vad, frequency);
  return result;
}

void MorvaJitBuf_FlushSpeechBuffer(MorvaJitBuf_DspInst* inst) {
  std::memset(inst->history, 0, sizeof(inst->history));
  inst->end_position = kJitBufHistoryLength * inst->fs_mult;
  inst->play_position = inst->end_position - inst->overlap;
}

void MorvaJitBuf_AddressInit(MorvaJitBuf_DspInst* inst, MorvaJitBuf_Report* report,
                             const MorvaJitBuf_Answer* answer, void* main_inst) {
  inst->report = report;
  inst->answer = answer;
  inst->main_inst = main_inst;
  inst->ms_per_call = 10;
  inst->samples_per_call = 80;
}

int MorvaJitBuf_PostDecodeVadInit(MorvaJitBuf_PostDecodeVad* vad, int frequency) {
  int result = 0;
  vad->active = 0;
  if (vad->instance != nullptr && vad->init != nullptr && vad->set_mode != nullptr &&
      vad->process != nullptr) {
    result = vad->init(vad->instance) | vad->set_mode(vad->instance, vad->mode);
    if (result != 0) {
      // Once detached, the detector is passed over by later initialisations and mode changes until
      // an instance is set again.
      vad->instance = nullptr;
    } else if (frequency <= 16000) {
      vad->active = 1;
    }
  }
  vad->disabled_calls = 0;
  vad->decision = 1;
  return result;
}

int MorvaJitBuf_PostDecodeVadSetMode(MorvaJitBuf_PostDecodeVad* vad, int mode) {
  // Kept even without an instance, because MorvaJitBuf_PostDecodeVadInit applies the stored mode.
  vad->mode = static_cast<int16_t>(mode);
  if (vad->instance == nullptr || vad->set_mode == nullptr) return 0;
  return vad->set_mode(vad->instance, mode);
}
