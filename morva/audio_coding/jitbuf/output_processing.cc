/*
 * Produces one call's worth of playout audio: the state of the buffer is reported to the
 * controller, the operation it answers with is carried out, and the result is copied out. Samples
 * live in a history whose end stays at end_position: new audio is appended there, older samples
 * slide toward index 0, and play_position marks the next one to play. Payloads are decoded into
 * inst->decoded, the operation makes new samples in inst->processed or edits the unplayed history
 * itself, and the output is the unplayed history followed by the new samples. In a pair, the slave
 * steers by what the master's call wrote into the shared block, so the master runs first.
 */
#include "morva/audio_coding/jitbuf/output_processing.h"

#include <algorithm>
#include <cstring>

#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_coding/jitbuf/background_noise.h"
#include "morva/audio_coding/jitbuf/dsp_helpers.h"
#include "morva/audio_coding/jitbuf/expand.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/jitbuf_instance.h"
#include "morva/audio_coding/jitbuf/normal.h"
#include "morva/audio_coding/jitbuf/time_stretch.h"

namespace {

constexpr int kOutputMaxPayloads = 256;
constexpr int kOutputFadeRoom = 2400;  // unplayed samples and frame the decoder-error fade covers

// Whether new samples made in this mode may teach the background noise. The listed modes give
// concealed, stretched, tone or fading audio, not plain input. An unlisted mode, comfort noise
// included, falls to the default and does teach, so a new mode with synthetic output has to be
// added to the list.
bool OutputLearnsNoise(int mode) {
  switch (mode) {
    case kJitBufModeExpand:
    case kJitBufModeMerge:
    case kJitBufModeSuccessAccelerate:
    case kJitBufModeLowEnergyAccelerate:
    case kJitBufModeDtmf:
    case kJitBufModeSuccessPreemptive:
    case kJitBufModeLowEnergyPreemptive:
    case kJitBufModeFadeToBgn:
      return false;
    default:
      return true;
  }
}

// Failure exit that still fills a whole call with zeros, so the caller has samples to play along
// with the code. Neither the history nor the play position moves here; the error mode is what the
// next call reports and sees as its previous mode.
int OutputSilence(MorvaJitBuf_DspInst* inst, int16_t* out, int16_t* length, int code) {
  std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(inst->samples_per_call));
  *length = inst->samples_per_call;
  inst->mode = kJitBufModeError;
  return code;
}

// Appends |length| samples to the history (the oldest leave), with the play
// and event positions following the samples they point at.
void OutputAppend(MorvaJitBuf_DspInst* inst, const int16_t* samples, int length) {
  const int end = inst->end_position;
  // With more new samples than the history holds, only the newest survive: the copy below starts
  // at samples + length - shift.
  const int shift = std::min(end, length);
  std::memmove(inst->history, inst->history + shift, sizeof(int16_t) * static_cast<size_t>(end - shift));
  std::memcpy(inst->history + end - shift, samples + length - shift, sizeof(int16_t) * static_cast<size_t>(shift));
  // Only the event position is moved here. Callers lower play_position themselves: the Expand loop
  // after each block, the other operations once near the end of the call.
  inst->dtmf_end_position -= shift;
}

// The post-decode VAD's view of what was decoded in this call.
void OutputClassify(MorvaJitBuf_DspInst* inst, int decoded, bool comfort_noise) {
  MorvaJitBuf_PostDecodeVad* vad = &inst->vad;
  // Comfort noise, or a rate above 16000, switches the detector off and leaves the decision at 1,
  // the same value as for detected voice. Clearing the counter means the wait for a restart begins
  // again after the last such call.
  if (comfort_noise || inst->fs > 16000) {
    vad->active = 0;
    vad->decision = 1;
    vad->disabled_calls = 0;
  } else if (!vad->active && ++vad->disabled_calls > 2999) {
    // Counting from 0, the 3000th call in a row with the detector off initialises it again; the
    // 2999 before it leave it off.
    MorvaJitBuf_PostDecodeVadInit(vad, inst->fs);
  }
  if (decoded <= 0 || !vad->active) return;
  if (vad->process == nullptr) {
    vad->decision = 1;
    vad->active = 0;
    return;
  }
  vad->decision = 0;
  const int per_ms = 8 * inst->fs_mult;
  int at = 0;
  // The largest blocks are taken first and the scan stops at the first one found active. With
  // fs_mult 1, 400 decoded samples are checked as one block of 240 and one of 160; a rest shorter
  // than 10 ms is not checked.
  for (int block_ms : {30, 20, 10}) {
    const int block = block_ms * per_ms;
    while (decoded - at >= block && vad->decision == 0) {
      if (vad->process(vad->instance, inst->fs, inst->decoded + at, block) > 0) vad->decision = 1;
      at += block;
    }
  }
}

}  // namespace

// A non-zero result does not always mean silence: a failed decode, comfort noise update or tone is
// kept in result while the call goes on and still delivers audio.
int MorvaJitBuf_RecOutInternal(MorvaJitBuf_DspInst* inst, int16_t* out, int16_t* length) {
  MorvaJitBuf_MasterSlaveInfo* ms = inst->ms_info;
  if (ms == nullptr) return OutputSilence(inst, out, length, -kJitBufMasterSlaveError);
  MorvaJitBuf_Inst* whole = static_cast<MorvaJitBuf_Inst*>(inst->main_inst);
  const int32_t role = ms->role;
  const int m = inst->fs_mult;
  int16_t* history = inst->history;

  // A slave plays where its master plays.
  if (role == kJitBufRoleSlave && inst->decoder.decode != nullptr) {
    // End timestamp less unplayed samples is the timestamp at the play position, for the master
    // and for this instance. The unsigned difference read as signed survives wraparound: 10
    // against 4294967286 gives +20, so the slave skips 20 samples forward. The clamp keeps at
    // least the overlap unplayed.
    const uint32_t master = ms->end_timestamp - static_cast<uint32_t>(ms->samples_left);
    const uint32_t own = inst->end_timestamp - static_cast<uint32_t>(MorvaJitBuf_Unplayed(inst));
    const int64_t moved = int64_t{inst->play_position} + static_cast<int32_t>(master - own);
    inst->play_position =
        static_cast<int32_t>(std::clamp<int64_t>(moved, 0, inst->end_position - inst->overlap));
  }

  MorvaJitBuf_Report* report = inst->report;
  report->end_timestamp = inst->end_timestamp;
  // The overlap is held back for cross-fades and does not count as playable, so this can be
  // negative.
  report->samples_left = static_cast<int16_t>(
      std::clamp(MorvaJitBuf_Unplayed(inst) - inst->overlap, -32768, 32767));
  report->multiple_description =
      inst->decoder.multiple_description != nullptr && inst->decoder.multiple_description(inst->decoder.state) > 0;
  int16_t mode_word = inst->mode;
  if (inst->decoder.decode == nullptr) mode_word |= kJitBufReportNoDecoder;
  if (role == kJitBufRoleSlave &&
      (ms->extra_info == kJitBufExtraDtmfOverdub || ms->extra_info == kJitBufExtraDtmfOnly)) {
    mode_word |= kJitBufReportMasterDtmf;
  }
  if (role != kJitBufRoleNone) mode_word |= kJitBufReportMasterOrSlave;
  report->mode = mode_word;
  report->frame_length = inst->last_frame_length;
  // The block is cleared on each master call so that tone information from the last one does not
  // linger. The assignment wipes the role too, hence it is put back.
  if (role == kJitBufRoleMaster) {
    *ms = MorvaJitBuf_MasterSlaveInfo();
    ms->role = kJitBufRoleMaster;
    ms->end_timestamp = inst->end_timestamp;
    ms->samples_left = MorvaJitBuf_Unplayed(inst);
  }

  const int controller = MorvaJitBuf_CallMcu(whole, &whole->shared);
  const MorvaJitBuf_Answer* answer = inst->answer;
  // Passed on before the controller's result is checked, so the slave gets the instruction word
  // even if this call ends in silence.
  if (role == kJitBufRoleMaster) ms->instruction = answer->instruction;
  if (controller != 0) return OutputSilence(inst, out, length, controller);
  const uint16_t instruction = answer->instruction;
  uint16_t operation = instruction & kJitBufOpMask;
  int result = 0;

  const bool tone_due = (instruction & kJitBufFlagDtmf) != 0;
  if (tone_due) {
    inst->dtmf_event = answer->dtmf_event;
    inst->dtmf_volume = answer->dtmf_volume;
    if (role == kJitBufRoleMaster) ms->extra_info = kJitBufExtraDtmfOverdub;
  }
  if (instruction & kJitBufFlagNewDecoder) {
    // A sample rate of 0 keeps the present signal setup and history and swaps only the decoder,
    // its timestamps and the comfort noise state.
    if (answer->decoder.sample_rate != 0) {
      const int init = MorvaJitBuf_DSPInit(inst, answer->decoder.sample_rate);
      if (init != 0) {
        operation = kJitBufOpDecoderError;
        result = init;
      }
    }
    inst->decoder = answer->decoder;
    inst->end_timestamp = answer->decoder.restart_timestamp;
    inst->playout_timestamp = answer->decoder.restart_timestamp;
    if (inst->decoder.init != nullptr) inst->decoder.init(inst->decoder.state);
    inst->cng = static_cast<CngDecoderState*>(answer->cng_instance);
    if (inst->cng != nullptr) MorvaCng_InitDecoder(inst->cng);
  }
  if (instruction & kJitBufFlagResetDecoder) {
    if (inst->decoder.init != nullptr) inst->decoder.init(inst->decoder.state);
    if (inst->cng != nullptr) MorvaCng_InitDecoder(inst->cng);
  }
  // Read only now because a new decoder may just have initialised the instance for another rate.
  // The previous mode is saved before the operations overwrite inst->mode.
  const int spc = inst->samples_per_call;
  const int overlap = inst->overlap;
  const int end = inst->end_position;
  const int previous_mode = inst->mode;

  MorvaJitBuf_ListedPayload payloads[kOutputMaxPayloads];
  const int payload_count = MorvaJitBuf_ReadPayloadList(answer, payloads, kOutputMaxPayloads);

  // Decoding, for the operations that play decoded speech.
  int decoded = 0;
  bool decoder_noise = false;
  if (operation == kJitBufOpNormal || operation == kJitBufOpMerge || operation == kJitBufOpAccelerate ||
      operation == kJitBufOpPreemptiveExpand) {
    const MorvaJitBuf_DecoderRecord& decoder = inst->decoder;
    if (operation == kJitBufOpMerge && decoder.conceal != nullptr) {
      // The samples this writes are not used: decoding starts at the same place and overwrites
      // them.
      decoder.conceal(decoder.state, inst->decoded, 1);  // lets the decoder know of the loss
    }
    // The limit is tested before each payload, so the last one decoded may run past it. With m 1,
    // payloads of 160 samples stop after two, at 320.
    for (int p = 0; p < payload_count && decoded < 30 * 8 * m; ++p) {
      MorvaJitBuf_DecodeFunction decode =
          payloads[p].redundant && decoder.decode_redundant != nullptr ? decoder.decode_redundant : decoder.decode;
      if (decode == nullptr) break;
      // Starts as speech, so a decoder that leaves it alone is not taken for comfort noise. One
      // payload of type 2 marks the whole call as noise.
      int16_t speech_type = 1;
      const int16_t samples =
          decode(decoder.state, payloads[p].data, payloads[p].length, inst->decoded + decoded, &speech_type);
      if (samples > 0) {
        decoded += samples;
        inst->last_frame_length = samples;
      }
      if (speech_type == 2) decoder_noise = true;
      if (decoded > kJitBufMaxDecodedSamples) return OutputSilence(inst, out, length, -kJitBufRecOutErrorDecodedTooMuch);
      // Compared with the pointer read on entry: if it differs after a decode, the instance has
      // been overwritten and cannot be used further.
      if (inst->main_inst != whole) return OutputSilence(inst, out, length, -kJitBufCorruptInstance);
      if (samples < 0) {
        // The failed frame is assumed to be as long as the last good one. With 160 samples there,
        // time moves on by 160 and the decoder error case below puts in 160 samples of noise.
        inst->end_timestamp += static_cast<uint32_t>(inst->last_frame_length);
        decoded = 0;
        // A decoder that names no code of its own still fails the call: with
        // its code of 0 taken as the result, the failed decode would be
        // reported as success.
        const int code = decoder.error_code != nullptr ? decoder.error_code(decoder.state) : 0;
        result = code > 0 ? -code : -kJitBufRecOutErrorDecoding;
        operation = kJitBufOpDecoderError;
        break;
      }
    }
    // Noise from the decoder does not advance the end timestamp here; for it, only the
    // controller's jump below does.
    if (!decoder_noise) inst->end_timestamp += static_cast<uint32_t>(decoded);
  }
  OutputClassify(inst, decoded,
                 decoder_noise || (operation == kJitBufOpRfc3389Cng && payload_count > 0));
  inst->end_timestamp += answer->timestamp_jump;

  // The operation; |fresh| gets the new samples.
  int16_t* fresh = inst->processed;
  int fresh_length = 0;
  bool tone_played = false;
  const bool tone_before = inst->dtmf_running != 0;
  int16_t tone_event = inst->dtmf_event;
  auto start_tone = [&]() {
    // The generator restarts only if the last call played no tone or a different event. An event
    // that spans several calls otherwise runs on from where the generator stopped.
    if (!tone_played && (!tone_before || inst->dtmf_generator_event != tone_event)) {
      inst->dtmf_generator.reset = 1;
    }
    inst->dtmf_generator_event = tone_event;
    tone_played = true;
  };
  switch (operation) {
    case kJitBufOpNormal: {
      const int normal = MorvaJitBuf_Normal(inst, inst->decoded, decoded, fresh, &fresh_length);
      if (normal < 0) return OutputSilence(inst, out, length, normal);
      // With nothing decoded, the call only plays out history that came from codec noise, so the
      // noise mode is kept; the next speech then still fades in as after comfort noise.
      if (decoder_noise || (previous_mode == kJitBufModeCodecInternalCng && decoded == 0)) {
        inst->mode = kJitBufModeCodecInternalCng;
      }
      break;
    }
    case kJitBufOpMerge: {
      const int merged = MorvaJitBuf_Merge(inst, inst->decoded, decoded, fresh, &fresh_length);
      if (merged < 0) return OutputSilence(inst, out, length, merged);
      if (decoder_noise) inst->mode = kJitBufModeCodecInternalCng;
      break;
    }
    case kJitBufOpExpand:
      // Blocks go straight into the history, so fresh_length stays 0 and the common append is
      // skipped. With 80 samples per call, an overlap of 5 and 30 unplayed, one block of 64 is
      // enough: 94 - 5 = 89. An empty block ends the loop and leaves the shortage to the underrun
      // check.
      while (MorvaJitBuf_Unplayed(inst) - overlap < spc) {
        int16_t block[kJitBufExpandNoise];
        int16_t block_length = 0;
        const int expanded = MorvaJitBuf_Expand(inst, block, &block_length, 0);
        if (expanded < 0) return OutputSilence(inst, out, length, expanded);
        if (block_length <= 0) break;
        OutputAppend(inst, block, block_length);
        inst->play_position -= block_length;
      }
      break;
    case kJitBufOpAccelerate:
    case kJitBufOpPreemptiveExpand: {
      // Short of 30 ms, the rest comes from the end of the history.
      const int thirty_ms = 30 * 8 * m;
      const int16_t* in = inst->decoded;
      int in_length = decoded;
      int borrowed = 0;
      int16_t joined[30 * 8 * 4];
      if (decoded < thirty_ms) {
        // With m 1 and 160 decoded samples, the last 80 of the history are placed in front of them
        // to make 240.
        borrowed = thirty_ms - decoded;
        std::memcpy(joined, history + end - borrowed, sizeof(int16_t) * static_cast<size_t>(borrowed));
        std::memcpy(joined + borrowed, inst->decoded, sizeof(int16_t) * static_cast<size_t>(decoded));
        in = joined;
        in_length = thirty_ms;
      }
      int stretched = 0;
      int stretch;
      if (operation == kJitBufOpAccelerate) {
        stretch = MorvaJitBuf_Accelerate(inst, in, in_length, fresh, &stretched);
      } else {
        // How many of the borrowed samples have been played already: 80 borrowed with 30 unplayed
        // gives 50.
        const int heard = std::max(0, borrowed - MorvaJitBuf_Unplayed(inst));
        stretch = MorvaJitBuf_PreEmptiveExpand(inst, in, in_length, heard, fresh, &stretched);
      }
      if (stretch == -kJitBufMasterSlaveError) return OutputSilence(inst, out, length, stretch);
      // A stretch that could not analyse its input ends the call: the
      // history and the output stay as they are.
      if (stretch < 0) return stretch;
      if (borrowed > 0) {
        // The borrowed part returns to its place in the history and only the rest is new. With 80
        // borrowed and 180 left after stretching, 80 go back and 100 are new, so the play position
        // needs no change.
        if (stretched >= borrowed) {
          std::memcpy(history + end - borrowed, fresh, sizeof(int16_t) * static_cast<size_t>(borrowed));
          fresh += borrowed;
          fresh_length = stretched - borrowed;
        } else {
          // Shorter than what was borrowed: the history moves up to end
          // with it, and nothing new is played.
          const int shortfall = borrowed - stretched;
          // With 200 borrowed and 160 left, the 160 are written first and then the history moves
          // up by 40, carrying them to its end. Copying after the move would overwrite the wrong
          // samples. Both positions move up by the same 40.
          std::memcpy(history + end - borrowed, fresh, sizeof(int16_t) * static_cast<size_t>(stretched));
          std::memmove(history + shortfall, history, sizeof(int16_t) * static_cast<size_t>(end - shortfall));
          inst->play_position += shortfall;
          inst->dtmf_end_position += shortfall;
          fresh_length = 0;
        }
      } else {
        fresh_length = stretched;
      }
      if (decoder_noise && operation == kJitBufOpAccelerate) inst->mode = kJitBufModeCodecInternalCng;
      break;
    }
    case kJitBufOpRfc3389Cng: {
      fresh_length = spc;
      bool generate = true;
      // A bad noise description gives a silent block and its error code, but the call still counts
      // as comfort noise and keeps its full length.
      if (payload_count > 0 && inst->cng != nullptr &&
          MorvaCng_UpdateSid(inst->cng, payloads[0].data, payloads[0].length) < 0) {
        std::memset(fresh, 0, sizeof(int16_t) * static_cast<size_t>(spc));
        result = -MorvaCng_GetErrorCodeDec(inst->cng);
        generate = false;
      }
      if (generate) {
        const int noise = MorvaJitBuf_Cng(inst, fresh, spc);
        if (noise < 0) result = noise;
      }
      inst->mode = kJitBufModeRfc3389Cng;
      break;
    }
    case kJitBufOpDtmf: {
      start_tone();
      if (previous_mode != kJitBufModeDtmf && tone_before) {
        // The tone already plays over the output: it runs on from the play
        // position through the unplayed history.
        const int unplayed = MorvaJitBuf_Unplayed(inst);
        if (unplayed > 0) {
          MorvaJitBuf_DTMFGenerate(&inst->dtmf_generator, tone_event, inst->dtmf_volume,
                                   history + inst->play_position, inst->fs, unplayed);
        }
      }
      const int tone = MorvaJitBuf_DTMFGenerate(&inst->dtmf_generator, tone_event, inst->dtmf_volume, fresh,
                                                inst->fs, spc);
      if (tone < 0) {
        std::memset(fresh, 0, sizeof(int16_t) * static_cast<size_t>(spc));
        result = tone;
      }
      fresh_length = spc;
      inst->end_timestamp += static_cast<uint32_t>(spc);
      inst->mode = kJitBufModeDtmf;
      if (role == kJitBufRoleMaster) ms->extra_info = kJitBufExtraDtmfOnly;
      break;
    }
    case kJitBufOpCodecInternalCng: {
      int made;
      if (inst->decoder.decode != nullptr) {
        int16_t speech_type = 2;
        made = inst->decoder.decode(inst->decoder.state, nullptr, 0, inst->decoded, &speech_type);
      } else {
        made = MorvaJitBuf_GenerateBGN(inst, inst->decoded, spc);
      }
      made = std::clamp(made, 0, kJitBufMaxDecodedSamples);
      // Normal picks its fade by the mode it finds, so it must see that of the previous call. It
      // also sets the mode itself, which is why the noise mode is stored after it.
      inst->mode = static_cast<int16_t>(previous_mode);
      MorvaJitBuf_Normal(inst, inst->decoded, made, fresh, &fresh_length);
      inst->mode = kJitBufModeCodecInternalCng;
      break;
    }
    case kJitBufOpAltPlc:
    case kJitBufOpAltPlcIncTs: {
      int made = 0;
      if (inst->decoder.conceal != nullptr) made = inst->decoder.conceal(inst->decoder.state, inst->decoded, 1);
      made = std::clamp(made, 0, kJitBufMaxDecodedSamples);
      // Codec concealment that is too short, or absent, is padded with zeros to a full call. The
      // IncTs variant also advances the end timestamp by the padded length.
      if (made < spc) {
        std::memset(inst->decoded + made, 0, sizeof(int16_t) * static_cast<size_t>(spc - made));
        made = spc;
      }
      std::memcpy(fresh, inst->decoded, sizeof(int16_t) * static_cast<size_t>(made));
      fresh_length = made;
      if (operation == kJitBufOpAltPlcIncTs) inst->end_timestamp += static_cast<uint32_t>(made);
      inst->mode = kJitBufModeNormal;
      break;
    }
    case kJitBufOpAudioRepetition:
    case kJitBufOpAudioRepetitionIncTs:
      std::memcpy(fresh, history + end - spc, sizeof(int16_t) * static_cast<size_t>(spc));
      fresh_length = spc;
      if (operation == kJitBufOpAudioRepetitionIncTs) inst->end_timestamp += static_cast<uint32_t>(spc);
      inst->mode = kJitBufModeNormal;
      break;
    case kJitBufOpDecoderError: {
      // The unplayed speech fades into background noise, which then stands
      // in for the frame that failed.
      const int frame = std::clamp<int>(inst->last_frame_length, 0, kOutputFadeRoom);
      // The fade covers at most one call of unplayed samples, and n + frame stays within
      // kOutputFadeRoom.
      const int n = std::max(0, std::min({MorvaJitBuf_Unplayed(inst), spc, kOutputFadeRoom - frame}));
      int16_t noise[kJitBufExpandNoise];
      int16_t noise_length = static_cast<int16_t>(spc + overlap);
      MorvaJitBuf_Expand(inst, noise, &noise_length, 1);
      if (noise_length <= 0) {
        noise_length = 1;
        noise[0] = 0;
      }
      for (int i = 0; i < n + frame; ++i) fresh[i] = noise[i % noise_length];
      int k = 4;
      while (k <= n) k *= 2;
      // The old speech's weight reaches 0 after k / 2 samples, never more than n once n is 2 or
      // more. For n = 80, k is 128 and the step 256, so 64 samples fade and the last 16 are pure
      // noise.
      const int32_t step = n <= 1 ? 16384 : 32768 / k;
      int32_t old_weight = 16384;
      int16_t* faded = history + end - n;
      for (int i = 0; i < n; ++i) {
        faded[i] = old_weight > 0 ? static_cast<int16_t>((faded[i] * old_weight + fresh[i] * (16384 - old_weight) +
                                                          8192) >> 14)
                                  : fresh[i];
        old_weight -= step;
      }
      // The first n noise samples are already blended into the history; those after them continue
      // the same noise as the new frame.
      fresh += n;
      fresh_length = frame;
      inst->mode = kJitBufModeFadeToBgn;
      break;
    }
    default:
      return OutputSilence(inst, out, length, -kJitBufFaultyInstruction);
  }

  // The output: the unplayed history, then the new samples.
  const bool underrun = MorvaJitBuf_Unplayed(inst) - overlap + fresh_length < spc;
  if (!underrun) {
    const int from_history = std::min(spc, MorvaJitBuf_Unplayed(inst));
    // Copied out before the append below, which shifts the history and may push out samples that
    // are due now.
    std::memcpy(out, history + inst->play_position, sizeof(int16_t) * static_cast<size_t>(from_history));
    std::memcpy(out + from_history, fresh, sizeof(int16_t) * static_cast<size_t>(spc - from_history));
    if (tone_due && operation != kJitBufOpDtmf) {
      // The event is mixed over the output from where earlier calls left
      // it.
      const int from = std::clamp(inst->dtmf_end_position - inst->play_position, 0, spc);
      start_tone();
      int16_t tone[30 * 8 * 4];
      const int made = MorvaJitBuf_DTMFGenerate(&inst->dtmf_generator, tone_event, inst->dtmf_volume, tone,
                                                inst->fs, spc - from);
      if (made < 0) {
        result = made;
      } else {
        for (int i = 0; i < made; ++i) out[from + i] = MorvaJitBuf_Sat16(int32_t{out[from + i]} + tone[i]);
      }
      // The append lowers this along with the play position, so it normally ends up where the next
      // call starts playing.
      inst->dtmf_end_position = inst->play_position + spc;
    }
  }
  inst->dtmf_running = tone_played ? 1 : 0;

  if (operation != kJitBufOpExpand) {
    OutputAppend(inst, fresh, fresh_length);
    if (operation == kJitBufOpDtmf) inst->dtmf_end_position = end;
    // Only new audio teaches the background noise: a call that played on
    // from the history (after concealment, say) would learn its own output.
    if (fresh_length > 0 && OutputLearnsNoise(inst->mode)) MorvaJitBuf_BGNUpdate(inst);
  }
  // Follows the samples moved by the append. The floor of -spc brings the position to 0 once spc
  // is added below: 100 with 240 new samples and 80 per call gives -140, held at -80.
  inst->play_position = std::max(inst->play_position - fresh_length, -spc);
  // Checked after the append, so the samples made in this call stay in the history for the next
  // one.
  if (underrun) return OutputSilence(inst, out, length, -kJitBufRecOutErrorSampleUnderrun);
  if (inst->mode == kJitBufModeExpand || inst->mode == kJitBufModeRfc3389Cng) {
    inst->playout_timestamp += static_cast<uint32_t>(spc);
  } else {
    // The timestamp of the first sample of this output. The signed difference lets the playout
    // time move forward only, across wraparound as well; concealment and comfort noise do not
    // advance the end timestamp, so they count samples instead.
    const uint32_t now = inst->end_timestamp - static_cast<uint32_t>(inst->end_position - inst->play_position);
    if (static_cast<int32_t>(now - inst->playout_timestamp) > 0) inst->playout_timestamp = now;
  }
  inst->play_position += spc;
  *length = static_cast<int16_t>(spc);
  return result;
}
