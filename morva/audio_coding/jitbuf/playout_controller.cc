/*
 * Answers one playout call at a time: MorvaJitBuf_SignalMcu brings the counters up to date from
 * the signal half's report, trims a burst, finds the oldest waiting packet and has
 * MorvaJitBuf_BufstatsDecision weigh it against playout time and buffer level. The decision is
 * then settled in a fixed order: play on from what is left, restart, answer without payloads, or
 * take packets out and list them. Playout statistics and the delay estimator live on between runs,
 * and a stretch ordered in one run is measured from the report of the next, so the function must
 * run once per playout call. Time is the end time stamp plus generated_samples, the samples made
 * without a packet.
 */
#include "morva/audio_coding/jitbuf/playout_controller.h"

#include <algorithm>

#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace {

// True when the last call reports an accelerate or preemptive expand, whether of voiced speech or
// of low energy. The decision and the stretch accounting in MorvaJitBuf_SignalMcu both rely on it.
bool ControllerStretchMode(int mode) {
  return mode == kJitBufModeSuccessAccelerate || mode == kJitBufModeLowEnergyAccelerate ||
         mode == kJitBufModeSuccessPreemptive || mode == kJitBufModeLowEnergyPreemptive;
}

// Adds in 64 bits and clamps, so counters that grow during a long silence stop at the limit
// instead of overflowing, which is undefined for signed integers.
int32_t ControllerSaturatingAdd(int32_t value, int64_t add) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} + add, INT32_MIN, INT32_MAX));
}

// The operation that answers a decision; 0 for one that has none.
uint16_t ControllerOperation(int decision) {
  // Expand, telephone events and the comfort noise decisions without a packet are absent because
  // MorvaJitBuf_SignalMcu answers them before it asks here. It turns a 0 into an error code.
  switch (decision) {
    case kJitBufDecisionNormal:
      return kJitBufOpNormal;
    case kJitBufDecisionAccelerate:
      return kJitBufOpAccelerate;
    case kJitBufDecisionMerge:
      return kJitBufOpMerge;
    case kJitBufDecisionRfc3389Cng:
      return kJitBufOpRfc3389Cng;
    case kJitBufDecisionPreemptiveExpand:
      return kJitBufOpPreemptiveExpand;
    case kJitBufDecisionAltPlc:
      return kJitBufOpAltPlc;
    case kJitBufDecisionAltPlcIncTs:
      return kJitBufOpAltPlcIncTs;
    case kJitBufDecisionAudioRepetition:
      return kJitBufOpAudioRepetition;
    case kJitBufDecisionAudioRepetitionIncTs:
      return kJitBufOpAudioRepetitionIncTs;
    default:
      return 0;
  }
}

// The next packet to hand over after |slot| (just taken), or -1.
int ControllerNextSlot(MorvaJitBuf_PacketBuf* buffer, uint32_t playout, int16_t* payload_type,
                       uint32_t* timestamp) {
  // Starts at -1 so that a search which sets no slot reads as "no packet" and ends the payload
  // list; its return code is not looked at.
  int slot = -1;
  MorvaJitBuf_PacketBufferFindLowestTimestamp(buffer, playout, timestamp, &slot, 0, payload_type);
  return slot;
}

}  // namespace

int MorvaJitBuf_BufstatsDecision(MorvaJitBuf_PlayoutStats* stats, int packet_size,
                                 int32_t buffered, uint32_t playout_timestamp,
                                 uint32_t available_timestamp, int no_packet, int cng_packet,
                                 int previous_mode, int playout_mode, int samples_per_call,
                                 int32_t expand_counter, int fs_mult, int event_pending) {
  MorvaJitBuf_DelayEstimator* estimator = &stats->estimator;
  const uint32_t p = playout_timestamp;
  const uint32_t a = available_timestamp;
  const int f = samples_per_call;
  // A stretch counts only while the report confirms it. The mark must be cleared before the level
  // filter below gets the estimator.
  if (!ControllerStretchMode(previous_mode)) estimator->prev_time_stretch = 0;
  // During comfort noise the level filter is not run, so filtered_level keeps its value. The
  // arrival counters still advance by one call and the hold-off halves: 16 reaches 0 after five
  // such calls.
  if (previous_mode == kJitBufModeRfc3389Cng || previous_mode == kJitBufModeCodecInternalCng) {
    estimator->iat_counter += static_cast<uint32_t>(f);
    estimator->peak_iat_counter += static_cast<uint32_t>(f);
    estimator->stretch_hold_off >>= 1;
  } else {
    MorvaJitBuf_BufferLevelFilter(buffered, estimator, f, fs_mult);
  }
  // Time stamps as serial numbers: the sign of the 32-bit difference. As
  // plain unsigned numbers, a packet just past the wrap would read as some
  // 13 hours behind playout at 48 kHz, and be thrown away or waited for.
  const int32_t behind_generated =
      static_cast<int32_t>(static_cast<uint32_t>(stats->generated_samples) + p - a);

  // Without adaptive playout only time stamps count: buffer level and target play no part, and
  // nothing is stretched, merged or expanded. The two modes differ just in how they fill a gap.
  if (playout_mode == kJitBufPlayoutOff || playout_mode == kJitBufPlayoutFax) {
    const bool off = playout_mode == kJitBufPlayoutOff;
    if (cng_packet) {
      // With playout at 1000, a packet at 1160 and 80 samples generated, behind_generated is -80
      // and the packet waits; at 160 generated it is 0 and the packet is due.
      return behind_generated < 0 ? kJitBufDecisionRfc3389CngNoPacket : kJitBufDecisionRfc3389Cng;
    }
    // A packet behind playout also passes this test and is played, where the adaptive path below
    // would restart at it.
    if (!no_packet && (a == p || behind_generated >= 0)) return kJitBufDecisionNormal;
    if (stats->cng_state == 1) return kJitBufDecisionRfc3389CngNoPacket;
    if (stats->cng_state == 2) return kJitBufDecisionCodecInternalCng;
    if (no_packet) return off ? kJitBufDecisionAltPlc : kJitBufDecisionAudioRepetition;
    return off ? kJitBufDecisionAltPlcIncTs : kJitBufDecisionAudioRepetitionIncTs;
  }

  if (previous_mode == kJitBufModeError) {
    return no_packet ? kJitBufDecisionExpand : kJitBufDecisionRestart;
  }
  // Zero right after concealment. It then keeps a timely packet from being stretched and turns a
  // gap that is no longer expanded into a merge.
  stats->no_expand =
      (previous_mode == kJitBufModeExpand || previous_mode == kJitBufModeFadeToBgn) ? 0 : 1;
  // Levels are in 1/256 packet: an optimal level of 512 with packets of 160 samples is a target of
  // 320 samples.
  const int64_t optimal = estimator->optimal_level;
  const int length = estimator->packet_length;
  if (cng_packet) {
    const int64_t target = optimal * length / 256;
    int64_t late = behind_generated;
    // True when the packet is more than one and a half targets ahead. With target 160 and late
    // -1000, generated_samples grows by 840 and late becomes -160, so a long silence is cut down
    // to one target.
    if (-(target + late) > target / 2) {
      // The comfort-noise packet lies far ahead: move on to one target before it.
      stats->generated_samples = ControllerSaturatingAdd(stats->generated_samples, -(target + late));
      late = -target;
    }
    // A noise packet that is still ahead waits only if comfort noise is already playing; otherwise
    // it is used at once to start the noise.
    return late < 0 && previous_mode == kJitBufModeRfc3389Cng ? kJitBufDecisionRfc3389CngNoPacket
                                                              : kJitBufDecisionRfc3389Cng;
  }
  if (no_packet) {
    if (stats->cng_state == 1) return kJitBufDecisionRfc3389CngNoPacket;
    if (stats->cng_state == 2) return kJitBufDecisionCodecInternalCng;
    return event_pending ? kJitBufDecisionDtmf : kJitBufDecisionExpand;
  }
  // More than 100 expand calls, over a second at 10 ms each, came before this speech packet. It is
  // decoded after a decoder reset, even if a gap remains before it.
  if (expand_counter > 100) return kJitBufDecisionResetDecoder;
  // Converts milliseconds to 1/256 packets: 8 * fs_mult samples per ms times 256 gives the 2048.
  // At 8 kHz, 20 ms with 160-sample packets is 20 * 2048 / 160 = 256, one packet. The length test
  // also guards the division.
  const int64_t extra = estimator->extra_delay_ms > 0 && length > 0
                            ? int64_t{estimator->extra_delay_ms} * fs_mult * 2048 / length
                            : 0;
  const int64_t filtered = estimator->filtered_level;
  if (a == p) {
    if (!stats->no_expand || event_pending) return kJitBufDecisionNormal;
    // Without a packet length (just after a restart) there is no limit to
    // stretch toward.
    if (length <= 0) return kJitBufDecisionNormal;
    // The lower limit is three quarters of the target, and the upper one stays at least 20 ms
    // above it, so that levels in between leave speech alone. For a target of 2048 and 160-sample
    // packets they are 1536 and 2048.
    int64_t low = optimal / 2 + optimal / 4;
    int64_t high = std::max<int64_t>(optimal, low + int64_t{160} * fs_mult * 256 / length);
    if (extra > 0) {
      low += extra;
      high += extra;
    }
    const bool hold_off = estimator->stretch_hold_off != 0;
    // The hold-off spaces stretches out, but a level of four times the upper limit overrides it.
    // Preemptive expand has no such override.
    if ((filtered >= high && !hold_off) || filtered >= 4 * high) return kJitBufDecisionAccelerate;
    if (filtered < low && !hold_off) return kJitBufDecisionPreemptiveExpand;
    return kJitBufDecisionNormal;
  }
  // Equal time stamps were handled above, so a negative difference means playout has passed the
  // packet.
  if (static_cast<int32_t>(a - p) < 0) return kJitBufDecisionRestart;
  // A gap before the available packet.
  if (previous_mode == kJitBufModeExpand && a - p < 100u * static_cast<uint32_t>(f) &&
      expand_counter < 10 &&
      static_cast<int32_t>(a - (p + static_cast<uint32_t>(expand_counter * f))) > 0 &&
      filtered <= optimal + extra) {
    // Concealment goes on while it has not yet covered the gap, provided the gap is under 100
    // calls, fewer than 10 expands were made and the level is not above target. For a gap of 160
    // and 80 samples per call, one expand leaves 80 to go; after two nothing is left and the merge
    // below is chosen.
    return event_pending ? kJitBufDecisionDtmf : kJitBufDecisionExpand;
  }
  if (previous_mode == kJitBufModeRfc3389Cng || previous_mode == kJitBufModeCodecInternalCng) {
    if (behind_generated >= 0) return kJitBufDecisionNormal;
    // Noise is cut short once the buffer holds more than four targets, since dividing by 64 is
    // four times dividing by 256: at 8 kHz, 256 * 160 / 64 = 640 samples.
    if ((optimal + extra) * length / 64 < buffered) return kJitBufDecisionNormal;
    return previous_mode == kJitBufModeRfc3389Cng ? kJitBufDecisionRfc3389CngNoPacket
                                                  : kJitBufDecisionCodecInternalCng;
  }
  if (!stats->no_expand) return kJitBufDecisionMerge;
  // Amounts to more than 160 buffered samples while a packet is shorter than one call. Clamping
  // the product to 32767 does not change the comparison.
  if (packet_size < f && std::min<int64_t>(int64_t{buffered} * 16, 32767) > 2560) {
    return kJitBufDecisionMerge;
  }
  return event_pending ? kJitBufDecisionDtmf : kJitBufDecisionExpand;
}

int MorvaJitBuf_SignalMcu(MorvaJitBuf_McuInst* mcu) {
  if (mcu->answer == nullptr || mcu->report == nullptr) return -1;
  const MorvaJitBuf_Report report = *mcu->report;
  MorvaJitBuf_Answer* answer = mcu->answer;
  MorvaJitBuf_PacketBuf* buffer = &mcu->packet_buffer;
  MorvaJitBuf_PlayoutStats* playout = &mcu->playout;
  MorvaJitBuf_DelayEstimator* estimator = &playout->estimator;
  MorvaJitBuf_CodecDb* db = &mcu->codec_db;

  // Not const, because a restart below may change the rate, and both values are then read again.
  int spc = mcu->samples_per_call;
  int fs_mult = std::max(1, mcu->fs / 8000);
  // This counter and the next stop at UINT32_MAX; wrapped around, they would read as very little
  // time played.
  mcu->stats_timer =
      mcu->stats_timer > UINT32_MAX - static_cast<uint32_t>(spc) ? UINT32_MAX : mcu->stats_timer + spc;
  mcu->played_since_arrival = mcu->played_since_arrival > UINT32_MAX - static_cast<uint32_t>(spc)
                                  ? UINT32_MAX
                                  : mcu->played_since_arrival + spc;
  MorvaJitBuf_IncrementWaitingTimes(buffer);

  // Flags and the operation are ORed in later, so the instruction must start empty. A 0 in the
  // first list word is the end mark, so returns before the extraction hand over no payloads.
  answer->instruction = 0;
  answer->timestamp_jump = 0;
  answer->payload_list[0] = 0;
  uint32_t playout_ts = report.end_timestamp;
  const int samples_left = report.samples_left;
  const int previous_mode = report.mode & kJitBufModeMask;

  // A pending restart keeps the codec number, because it needs it to look up the decoder it hands
  // over.
  if ((report.mode & kJitBufReportNoDecoder) && !mcu->restart) mcu->current_codec = -1;
  int event_pending = (report.mode & kJitBufReportMasterDtmf) ? 1 : 0;
  if (report.mode & kJitBufReportMasterOrSlave) {
    // Only the change to stereo resets the estimator; doing it on each call would stop it from
    // ever adapting.
    if (!mcu->stereo) {
      MorvaJitBuf_ResetAutomode(estimator, buffer->slots);
      mcu->stereo = 1;
    }
  } else {
    mcu->stereo = 0;
  }
  // Counts what the last call played without a packet. This has to happen before the event lookup
  // and the decision, which both add it to the playout time stamp. cng_state remembers the kind of
  // noise until a packet other than comfort noise is taken.
  if (previous_mode == kJitBufModeExpand || previous_mode == kJitBufModeRfc3389Cng ||
      previous_mode == kJitBufModeCodecInternalCng) {
    playout->generated_samples = ControllerSaturatingAdd(playout->generated_samples, spc);
    if (previous_mode == kJitBufModeRfc3389Cng) playout->cng_state = 1;
    if (previous_mode == kJitBufModeCodecInternalCng) playout->cng_state = 2;
  }
  // A report without a decoded frame keeps the earlier size, such as the 30 ms assumed after a
  // restart.
  if (report.frame_length > 0) buffer->packet_size = report.frame_length;

  uint32_t available = 0;
  int slot = -1;
  int16_t payload_type = -1;
  int found = MorvaJitBuf_PacketBufferFindLowestTimestamp(buffer, playout_ts, &available, &slot,
                                                          !mcu->restart, &payload_type);
  if (found != 0) return found;
  while (playout->cng_state == 1 && slot != -1 && MorvaJitBuf_DbIsCNGPayload(db, payload_type) &&
         static_cast<int32_t>(available - playout_ts) <= 0) {
    // Comfort noise that playout has passed while it plays comfort noise.
    MorvaJitBuf_PacketBufferRemove(buffer, slot);
    found = MorvaJitBuf_PacketBufferFindLowestTimestamp(buffer, playout_ts, &available, &slot,
                                                        !mcu->restart, &payload_type);
    if (found != 0) return found;
  }

  // A burst far past the target would take seconds of sped-up speech to
  // play out (the decision alone would accelerate it away, a pitch period
  // at a time): the oldest packets go, as a device drops the periods it
  // missed, until the target is left. The backlog of an outage often comes
  // in pieces (a side that stood still reads its socket while it plays the
  // calls it missed): while its packets arrive, twice the target is enough.
  // So it is, past the target and kJitBufHeldUpMs, for what waited while
  // this side was held up (packet input): played out, it would leave the
  // speech late by the hold-up for seconds.
  if (mcu->outage_burst &&
      uint64_t{mcu->last_arrival - mcu->outage_arrival} * 1000 >
          uint64_t{kJitBufOutageBacklogMs} * mcu->fs) {
    // Measured between arrivals, not playout calls. The unsigned difference survives a wrap of the
    // receive clock, and 64 bits hold the product; at 8 kHz the mark ends past 2000 samples.
    mcu->outage_burst = 0;
  }
  if (slot != -1 && !mcu->restart && estimator->packet_length > 0 &&
      (mcu->playout_mode == kJitBufPlayoutOn || mcu->playout_mode == kJitBufPlayoutStreaming)) {
    // At least one packet, plus the extra delay, in samples of the output rate.
    const int64_t target =
        int64_t{std::max<uint16_t>(estimator->optimal_level, 256)} * estimator->packet_length / 256 +
        int64_t{std::max<int16_t>(estimator->extra_delay_ms, 0)} * mcu->fs / 1000;
    // At 8 kHz with a target of 160, dropping starts above 2720 samples in the ordinary case,
    // above 320 in an outage's backlog and above 640 after a hold-up.
    int64_t margin = int64_t{kJitBufBurstExcessMs} * mcu->fs / 1000 + target;
    if (mcu->outage_burst == kJitBufOutage) margin = target;
    // After a hold-up a little more than the target may be what the sender
    // (held up with it) sent meanwhile, in time: only past that is it late.
    if (mcu->outage_burst == kJitBufHeldUp) {
      margin = std::max<int64_t>(target, int64_t{kJitBufHeldUpMs} * mcu->fs / 1000);
    }
    // Samples left in the history count toward starting the drop, but the loop compares the
    // packets alone with the target and keeps at least one. The search after each removal renews
    // slot, time stamp and type, so the decision sees the surviving packet and treats what was
    // dropped as a gap.
    if (int64_t{MorvaJitBuf_PacketBufferGetSize(buffer)} + samples_left > target + margin) {
      while (slot != -1 && buffer->packets > 1 &&
             int64_t{MorvaJitBuf_PacketBufferGetSize(buffer)} > target) {
        MorvaJitBuf_PacketBufferRemove(buffer, slot);
        if (buffer->discarded < UINT16_MAX) ++buffer->discarded;
        found = MorvaJitBuf_PacketBufferFindLowestTimestamp(buffer, playout_ts, &available, &slot,
                                                            1, &payload_type);
        if (found != 0) return found;
      }
    }
  }

  // Scaled to 8 kHz samples: at 16 kHz, 640 samples become 320.
  const int32_t buffered = (MorvaJitBuf_PacketBufferGetSize(buffer) + samples_left) / fs_mult;
  // stretch_memory held the samples on hand when the stretch was ordered. Taking away what is left
  // and what was played leaves the samples removed, or a negative count of those added: 240
  // before, 80 played and 100 left means 60 were removed.
  if (ControllerStretchMode(previous_mode)) {
    estimator->stretch_memory = ControllerSaturatingAdd(estimator->stretch_memory, -(samples_left + spc));
  }

  int16_t event = 0;
  int16_t volume = 0;
  // The flag goes out whatever is decided, so an event can sound over speech. Setting
  // event_pending also rules out stretching and lets the event replace an expand.
  if (MorvaJitBuf_DtmfDecode(&mcu->dtmf, &event, &volume,
                             playout_ts + static_cast<uint32_t>(playout->generated_samples)) > 0) {
    answer->instruction |= kJitBufFlagDtmf;
    answer->dtmf_event = event;
    answer->dtmf_volume = volume;
    event_pending = 1;
  }

  const bool cng_packet = slot != -1 && MorvaJitBuf_DbIsCNGPayload(db, payload_type);
  // Must follow the drop, the count of generated samples and the event lookup, since it uses the
  // results of all three. The expand counter is still that of the earlier calls.
  int decision = MorvaJitBuf_BufstatsDecision(
      playout, buffer->packet_size, buffered, playout_ts, available, slot == -1, cng_packet,
      previous_mode, mcu->playout_mode, spc, mcu->expand_counter, fs_mult, event_pending);

  if (mcu->stats_timer > 60u * mcu->fs) MorvaJitBuf_ResetMcuStats(mcu);

  // The history covers this call, so packets stay buffered. A pending restart waits as well, and
  // the expand counter is left as it is. Stretches and merges go on, as they need more than one
  // call's samples.
  if (samples_left >= spc && decision != kJitBufDecisionAccelerate &&
      decision != kJitBufDecisionMerge && decision != kJitBufDecisionPreemptiveExpand) {
    answer->instruction |= kJitBufOpNormal;
    return 0;
  }
  mcu->expand_counter =
      decision == kJitBufDecisionExpand ? ControllerSaturatingAdd(mcu->expand_counter, 1) : 0;

  // A restart needs a packet to restart at; without one it waits.
  if ((mcu->restart || decision == kJitBufDecisionRestart) && slot != -1) {
    // Playout time becomes the packet's own, so the jump computed at extraction is 0.
    playout_ts = available;
    mcu->last_timestamp = available;
    MorvaJitBuf_DecoderRecord record;
    // Comfort noise can arrive before any speech codec is known; an otherwise blank record then
    // carries just the sample rate.
    if (mcu->current_codec == -1 && cng_packet) {
      record = MorvaJitBuf_DecoderRecord();
      record.sample_rate = static_cast<uint16_t>(MorvaJitBuf_DbGetSampleRate(db, payload_type));
    } else {
      const int got = MorvaJitBuf_DbGetPtrs(db, mcu->current_codec, &record);
      if (got != 0) return got;
    }
    record.restart_timestamp = available;
    answer->decoder = record;
    // Cleared after the lookup succeeded, so a failed one leaves the restart pending for the next
    // run.
    mcu->restart = 0;
    const int set = MorvaJitBuf_McuSetFs(mcu, record.sample_rate);
    if (set != 0) return set;
    spc = mcu->samples_per_call;
    fs_mult = std::max(1, mcu->fs / 8000);
    // Assumes 30 ms packets, 240 samples at 8 kHz, until a report gives a frame length.
    buffer->packet_size = static_cast<int16_t>(3 * spc);
    MorvaJitBuf_ResetAutomode(estimator, buffer->slots);
    MorvaJitBuf_DecoderRecord cng;
    answer->cng_instance = MorvaJitBuf_DbGetPtrs(db, kJitBufDecoderCng, &cng) == 0 ? cng.state : nullptr;
    answer->instruction |= kJitBufFlagNewDecoder;
    // A packet is at hand, so noise takes the form that uses one, and any other decision, even
    // expand, becomes normal.
    decision = (decision == kJitBufDecisionRfc3389Cng || decision == kJitBufDecisionRfc3389CngNoPacket)
                   ? kJitBufDecisionRfc3389Cng
                   : kJitBufDecisionNormal;
    MorvaJitBuf_ResetMcuStats(mcu);
  }

  const int ten_ms = spc;
  const int thirty_ms = 3 * spc;
  int to_extract = ten_ms;
  switch (decision) {
    case kJitBufDecisionAccelerate:
      // Accelerate works on 30 ms. If that much is left, no payload is needed, and the amount is
      // noted for the accounting in the next run.
      if (samples_left >= thirty_ms) {
        answer->instruction |= kJitBufOpAccelerate;
        estimator->stretch_memory = samples_left;
        estimator->prev_time_stretch = 1;
        return 0;
      }
      if (samples_left >= ten_ms && buffer->packet_size >= thirty_ms) {
        answer->instruction |= kJitBufOpNormal;
        return 0;
      }
      // Goes on to accelerate if 10 ms more can complete the 30, or if one packet brings them all.
      // Otherwise it plays normally but takes 20 ms, building up samples: with 80 left and
      // 160-sample packets, for instance.
      if (!(samples_left >= 2 * ten_ms || (samples_left < ten_ms && buffer->packet_size >= thirty_ms))) {
        decision = kJitBufDecisionNormal;
        to_extract = 2 * ten_ms;
      }
      break;
    case kJitBufDecisionExpand:
      mcu->last_timestamp = playout_ts;
      answer->instruction |= kJitBufOpExpand;
      return 0;
    case kJitBufDecisionRfc3389CngNoPacket:
      answer->instruction |= kJitBufOpRfc3389Cng;
      return 0;
    case kJitBufDecisionCodecInternalCng:
      answer->instruction |= kJitBufOpCodecInternalCng;
      return 0;
    case kJitBufDecisionPreemptiveExpand:
      if (samples_left >= thirty_ms || (samples_left >= ten_ms && buffer->packet_size >= thirty_ms)) {
        answer->instruction |= kJitBufOpPreemptiveExpand;
        estimator->stretch_memory = samples_left;
        estimator->prev_time_stretch = 1;
        return 0;
      }
      // Unlike accelerate, this stays a preemptive expand when little is left and merely asks for
      // 20 ms instead of 10.
      if (!((samples_left < ten_ms && buffer->packet_size >= thirty_ms) ||
            samples_left >= 2 * ten_ms)) {
        to_extract = 2 * ten_ms;
      }
      break;
    case kJitBufDecisionResetDecoder:
      answer->instruction |= kJitBufFlagResetDecoder;
      decision = kJitBufDecisionNormal;
      break;
    case kJitBufDecisionDtmf:
      // Playout skips over the samples generated so far, 160 for two expanded calls at 8 kHz. They
      // are cleared below because the jump now accounts for them.
      if (playout->generated_samples > 0 && previous_mode != kJitBufModeDtmf) {
        answer->timestamp_jump = static_cast<uint32_t>(playout->generated_samples);
        mcu->last_timestamp = playout_ts + answer->timestamp_jump;
      }
      playout->generated_samples = 0;
      mcu->expand_counter = 0;
      answer->instruction |= kJitBufOpDtmf;
      return 0;
    default:
      break;
  }

  int32_t extracted = 0;
  // The playout-off and fax forms of concealment leave the packet buffered. The range test needs
  // their decision values to lie together, with no other decision between them.
  if (slot != -1 && (decision < kJitBufDecisionAltPlc || decision > kJitBufDecisionAudioRepetitionIncTs)) {
    const uint32_t jump = available - playout_ts;
    answer->timestamp_jump = jump;
    // A gap that comfort noise filled is not counted as loss, nor is a jump backward.
    if (playout->cng_state == 0) {
      mcu->lost_samples = ControllerSaturatingAdd(mcu->lost_samples, static_cast<int32_t>(jump) > 0
                                                                          ? static_cast<int32_t>(jump)
                                                                          : 0);
    }
    if (decision != kJitBufDecisionRfc3389Cng) playout->cng_state = 0;
    playout->generated_samples = 0;
    const uint32_t first_timestamp = available;
    const int16_t first_type = payload_type;
    int at = 0;
    while (true) {
      const int length = buffer->payload_length[slot];
      // The list is made of 16-bit words: 5 bytes take 3. The test below adds one word for the
      // length and one for the end mark.
      const int words = (length + 1) / 2;
      // A payload that would not fit ends the list and stays buffered.
      if (at + 1 + words + 1 > kJitBufPayloadListWords) break;
      mcu->last_timestamp = buffer->timestamp[slot];
      MorvaJitBuf_Packet taken;
      int32_t waited = 0;
      const int got = MorvaJitBuf_PacketBufferExtract(
          buffer, &taken, reinterpret_cast<int16_t*>(&answer->payload_list[at + 1]), slot, &waited);
      if (got != 0) return got;
      MorvaJitBuf_StoreWaitingTime(&mcu->waiting_times, waited);
      answer->payload_list[at] =
          static_cast<uint16_t>(length | (taken.redundancy ? kJitBufRedundantPayload : 0));
      at += 1 + words;
      // Spans from the first packet's start to this one's end: with 80-sample packets, 80 after
      // the first and 160 after the second.
      extracted = static_cast<int32_t>(buffer->packet_size + (taken.timestamp - first_timestamp));
      uint32_t next_timestamp = 0;
      int16_t next_type = -1;
      slot = ControllerNextSlot(buffer, playout_ts, &next_type, &next_timestamp);
      if (extracted >= to_extract || slot == -1 || next_type != first_type) break;
      const uint16_t next_sequence = buffer->sequence[slot];
      // The cast lets sequence number 65535 be followed by 0. Frames split from one payload share
      // a number; as the time stamp is compared with the first packet's, a third such frame does
      // not follow.
      const bool follows = next_sequence == static_cast<uint16_t>(taken.sequence + 1) ||
                           (next_sequence == taken.sequence &&
                            next_timestamp == first_timestamp + static_cast<uint32_t>(buffer->packet_size));
      if (!follows) break;
    }
    answer->payload_list[at] = 0;
  }

  if (decision == kJitBufDecisionAccelerate || decision == kJitBufDecisionPreemptiveExpand) {
    // The packets may have brought less than was asked for, and accelerate cannot do with under 30
    // ms. Preemptive expand goes ahead regardless.
    if (samples_left + extracted < thirty_ms && decision == kJitBufDecisionAccelerate) {
      decision = kJitBufDecisionNormal;
    } else {
      estimator->stretch_memory = samples_left + extracted;
      estimator->prev_time_stretch = 1;
    }
  }
  const uint16_t operation = ControllerOperation(decision);
  if (operation == 0) return -kJitBufUnknownBufstatDecision;
  answer->instruction |= operation;
  mcu->last_timestamp = playout_ts;
  return 0;
}
