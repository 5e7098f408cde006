/*
 * Stands in for the signal half of the jitter buffer by counting samples instead of producing
 * audio. Each step reports the current state through shared_, lets the controller answer, runs the
 * decoders for their sample counts, applies the operation to unplayed_ and plays one 10 ms call.
 * The resulting mode and end timestamp feed the next report, so steps depend on the ones before.
 * Decoded audio lands in scratch_ and is never read.
 */
#include "morva/audio_coding/jitbuf/testing/jbsignaldouble.h"

#include <algorithm>

#include "morva/audio_coding/jitbuf/playout_controller.h"

namespace jitbuf_testing {

namespace {

constexpr int kJbDecodeRoom = 3840;
constexpr int kJbStretchMs = 5;

}  // namespace

// The controller is given addresses inside this object, so the object must stay where it is while
// the controller is in use. The controller needs its sampling frequency set beforehand, since fs
// is read here.
JbSignalDouble::JbSignalDouble(MorvaJitBuf_McuInst* mcu) : mcu_(mcu), scratch_(kJbDecodeRoom) {
  MorvaJitBuf_McuAddressInit(mcu_, &shared_.answer, &shared_.report, nullptr);
  Init(mcu_->fs);
}

// At 16000 Hz this gives a multiplier of 2, 160 samples per call, an overlap of 10 and a frame
// length of 480. unplayed_ restarts at the overlap, meaning nothing is ready to play.
void JbSignalDouble::Init(int frequency) {
  fs_ = frequency;
  fs_mult_ = std::max(1, frequency / 8000);
  samples_per_call_ = frequency / 100;
  overlap_ = 5 * fs_mult_;
  unplayed_ = overlap_;
  frame_length_ = 30 * 8 * fs_mult_;
}

int JbSignalDouble::Step() {
  MorvaJitBuf_Report& report = shared_.report;
  report.end_timestamp = end_timestamp_;
  // The overlap is counted in unplayed_ but is not playable, so it is left out of the report.
  report.samples_left = static_cast<int16_t>(std::clamp(unplayed_ - overlap_, -32768, 32767));
  report.multiple_description = 0;
  report.mode = static_cast<int16_t>(mode_ | report_flags_ | (decoder_.decode ? 0 : kJitBufReportNoDecoder));
  report.frame_length = static_cast<int16_t>(frame_length_);
  // Cleared before the call, so a controller error does not leave the previous step's payloads
  // behind.
  payloads_.clear();
  const int controller = MorvaJitBuf_SignalMcu(mcu_);
  if (controller != 0) {
    mode_ = kJitBufModeError;
    ++mode_calls_[mode_];
    return controller;
  }
  const MorvaJitBuf_Answer& answer = shared_.answer;
  if (answer.instruction & kJitBufFlagNewDecoder) {
    decoder_ = answer.decoder;
    // A rate of 0 keeps the current setup; any other rate drops the samples still unplayed. Both
    // timestamps then restart with the new decoder.
    if (decoder_.sample_rate != 0) Init(decoder_.sample_rate);
    end_timestamp_ = decoder_.restart_timestamp;
    playout_timestamp_ = decoder_.restart_timestamp;
  }
  if (answer.instruction & kJitBufFlagResetDecoder) ++decoder_resets_;
  const uint16_t operation = answer.instruction & kJitBufOpMask;

  MorvaJitBuf_ListedPayload listed[kJitBufPayloadListWords / 2];
  const int count = MorvaJitBuf_ReadPayloadList(&answer, listed, kJitBufPayloadListWords / 2);
  payloads_.assign(listed, listed + count);
  int32_t decoded = 0;
  bool comfort_noise = false;
  if (operation == kJitBufOpNormal || operation == kJitBufOpMerge ||
      operation == kJitBufOpAccelerate || operation == kJitBufOpPreemptiveExpand) {
    for (const MorvaJitBuf_ListedPayload& payload : payloads_) {
      // Tested before each payload, so the total may pass 30 ms: at 8000 Hz, two payloads of 160
      // samples give 320, and a third is left undecoded.
      if (decoded >= 30 * 8 * fs_mult_) break;
      MorvaJitBuf_DecodeFunction decode =
          payload.redundant && decoder_.decode_redundant ? decoder_.decode_redundant : decoder_.decode;
      if (decode == nullptr) continue;
      int16_t speech_type = 1;
      const int16_t samples = decode(decoder_.state, payload.data, payload.length, scratch_.data(), &speech_type);
      if (samples > 0) {
        decoded += samples;
        frame_length_ = samples;
      }
      if (speech_type == 2) comfort_noise = true;
    }
    // Comfort noise from the decoder does not advance the end timestamp by its samples; only the
    // controller's jump below can.
    if (!comfort_noise) end_timestamp_ += static_cast<uint32_t>(decoded);
  }
  end_timestamp_ += answer.timestamp_jump;

  const int32_t history = std::max(0, unplayed_ - overlap_);
  const int32_t stretch = kJbStretchMs * 8 * fs_mult_;
  int32_t fresh = 0;
  switch (operation) {
    case kJitBufOpNormal:
      fresh = decoded;
      // A normal step that decodes nothing stays in codec-internal comfort noise if that was the
      // last mode.
      mode_ = comfort_noise || (mode_ == kJitBufModeCodecInternalCng && decoded == 0)
                  ? kJitBufModeCodecInternalCng
                  : kJitBufModeNormal;
      break;
    case kJitBufOpMerge:
      fresh = decoded;
      mode_ = kJitBufModeMerge;
      break;
    case kJitBufOpExpand: {
      // Tops up to exactly one call plus the overlap. At 8000 Hz with 25 unplayed, 80 + 5 - 25 =
      // 60 samples are added; with 85 or more, none.
      const int32_t missing = samples_per_call_ + overlap_ - unplayed_;
      if (missing > 0) {
        unplayed_ += missing;
        stats_.expand_samples += missing;
      }
      mode_ = kJitBufModeExpand;
      break;
    }
    case kJitBufOpAccelerate: {
      // Short of 30 ms, the signal half borrows the rest from the history.
      const int32_t removed = std::min(stretch, decoded + history);
      fresh = decoded - removed;
      stats_.accelerate_samples += removed;
      mode_ = removed > 0 ? kJitBufModeSuccessAccelerate : kJitBufModeUnsuccessAccelerate;
      break;
    }
    case kJitBufOpPreemptiveExpand:
      fresh = decoded + stretch;
      stats_.preemptive_samples += stretch;
      mode_ = kJitBufModeSuccessPreemptive;
      break;
    case kJitBufOpRfc3389Cng:
      fresh = samples_per_call_;
      mode_ = kJitBufModeRfc3389Cng;
      break;
    case kJitBufOpDtmf:
      fresh = samples_per_call_;
      end_timestamp_ += static_cast<uint32_t>(samples_per_call_);
      mode_ = kJitBufModeDtmf;
      break;
    case kJitBufOpCodecInternalCng:
      fresh = samples_per_call_;
      mode_ = kJitBufModeCodecInternalCng;
      break;
    // These leave mode_ as it was, so the next report repeats the earlier mode.
    case kJitBufOpAltPlc:
    case kJitBufOpAudioRepetition:
      fresh = samples_per_call_;
      break;
    case kJitBufOpAltPlcIncTs:
    case kJitBufOpAudioRepetitionIncTs:
      fresh = samples_per_call_;
      end_timestamp_ += static_cast<uint32_t>(samples_per_call_);
      break;
    default:
      mode_ = kJitBufModeError;
      ++mode_calls_[mode_];
      return -kJitBufFaultyInstruction;
  }
  unplayed_ += fresh;
  // Returns before anything is consumed, so the samples gathered stay in unplayed_ for the next
  // step.
  if (unplayed_ - overlap_ < samples_per_call_) {
    mode_ = kJitBufModeError;
    ++mode_calls_[mode_];
    return -kJitBufRecOutErrorSampleUnderrun;
  }
  unplayed_ -= samples_per_call_;
  // Neither operation advances the end timestamp itself, so playout time moves by one call
  // directly.
  if (mode_ == kJitBufModeExpand || mode_ == kJitBufModeRfc3389Cng) {
    playout_timestamp_ += static_cast<uint32_t>(samples_per_call_);
  } else {
    const uint32_t now = end_timestamp_ - static_cast<uint32_t>(unplayed_);
    // The signed difference copes with timestamp wrap and keeps playout time from stepping back,
    // for instance after an expansion has run ahead of the decoded audio.
    if (static_cast<int32_t>(now - playout_timestamp_) > 0) playout_timestamp_ = now;
  }
  ++mode_calls_[mode_];
  return 0;
}

}  // namespace jitbuf_testing
