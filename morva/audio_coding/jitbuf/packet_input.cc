#include "morva/audio_coding/jitbuf/packet_input.h"

#include <algorithm>

#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/playout_controller.h"

namespace {

constexpr int kPacketInputRedHeader = 4;  // a redundant block's header bytes

// Scaling mode 1 for the decoders whose sample clock runs at twice the RTP
// clock; events and comfort noise keep the mode of the stream.
int32_t PacketInputScalingMode(int decoder_type, int32_t current) {
  if (decoder_type == kJitBufDecoderG722 || decoder_type == kJitBufDecoderG722Stereo) return 1;
  if (decoder_type == kJitBufDecoderAvt || decoder_type == kJitBufDecoderCng) return current;
  return 0;
}

// Whether the buffer holds a payload of |payload_type| at |timestamp|.
bool PacketInputHolds(const MorvaJitBuf_PacketBuf* buffer, int16_t payload_type,
                      uint32_t timestamp) {
  for (int slot = 0; slot < buffer->slots; ++slot) {
    if (buffer->payload_length[slot] != 0 && buffer->timestamp[slot] == timestamp &&
        buffer->payload_type[slot] == payload_type) {
      return true;
    }
  }
  return false;
}

}  // namespace

uint32_t MorvaJitBuf_ScaleTimestampExternalToInternal(const MorvaJitBuf_McuInst* mcu,
                                                      uint32_t rtp_timestamp) {
  uint32_t step = rtp_timestamp - mcu->external_timestamp;
  if (mcu->scaling_mode == 1) step *= 2;
  return mcu->internal_timestamp + step;
}

uint32_t MorvaJitBuf_ScaleTimestampInternalToExternal(const MorvaJitBuf_McuInst* mcu,
                                                      uint32_t internal_timestamp) {
  int32_t step = static_cast<int32_t>(internal_timestamp - mcu->internal_timestamp);
  if (mcu->scaling_mode == 1) step >>= 1;
  return mcu->external_timestamp + static_cast<uint32_t>(step);
}

int MorvaJitBuf_RedundancySplit(MorvaJitBuf_Packet* packets, int count, int* produced) {
  MorvaJitBuf_Packet& first = packets[0];
  const uint8_t* data = first.payload;
  const int length = first.length;
  if (length < 1 || data == nullptr) return -kJitBufRedSplitError2;
  int header_end = 1;  // bytes of the block headers and the primary's header
  int blocks = 0;      // bytes of the redundant blocks
  // The latest redundant block (the last header) is the one kept.
  int kept_type = -1;
  uint32_t kept_offset = 0;
  int kept_length = 0;
  int kept_at = 0;  // its position among the blocks
  if (data[0] & 0x80) {
    // Block headers while the top bit is set, each with room left for the
    // primary's header byte.
    int at = 0;
    while (at < length && (data[at] & 0x80)) {
      if (at + kPacketInputRedHeader + 1 > length) return -kJitBufRedSplitError2;
      kept_type = data[at] & 0x7F;
      kept_offset = (uint32_t{data[at + 1]} << 6) | (data[at + 2] >> 2);
      kept_length = ((data[at + 2] & 3) << 8) | data[at + 3];
      kept_at = blocks;
      blocks += kept_length;
      at += kPacketInputRedHeader;
    }
    header_end = at + 1;
    if (header_end + blocks > length) return -kJitBufRedSplitError2;
  }
  const int16_t odd = first.starts_odd;
  if (kept_length > 0 && count >= 2) {
    MorvaJitBuf_Packet& redundant = packets[1];
    redundant = first;
    redundant.payload_type = static_cast<int16_t>(kept_type);
    redundant.timestamp = first.timestamp - kept_offset;
    redundant.payload = data + header_end + kept_at;
    redundant.length = static_cast<int16_t>(kept_length);
    redundant.starts_odd = static_cast<int16_t>((odd + header_end + kept_at) & 1);
    *produced = 2;
  } else {
    *produced = 1;
  }
  first.payload_type = data[header_end - 1] & 0x7F;
  first.payload = data + header_end + blocks;
  first.length = static_cast<int16_t>(length - header_end - blocks);
  first.starts_odd = static_cast<int16_t>((odd + header_end + blocks) & 1);
  for (int i = *produced; i < count; ++i) {
    packets[i].payload_type = -1;
    packets[i].length = 0;
  }
  return 0;
}

int MorvaJitBuf_RecInInternal(MorvaJitBuf_McuInst* mcu, const MorvaJitBuf_Packet* packet,
                              uint32_t arrival) {
  MorvaJitBuf_CodecDb* db = &mcu->codec_db;
  MorvaJitBuf_PacketBuf* buffer = &mcu->packet_buffer;
  MorvaJitBuf_DelayEstimator* estimator = &mcu->playout.estimator;
  // A packet after an arrival gap longer than a delay peak starts the
  // backlog of an outage; a new stream has no gap. So does one after a gap
  // in which playout stood still as well: this side was held up, and what
  // waited for it is as late as its device has gone on meanwhile.
  const bool new_stream = packet->ssrc != mcu->ssrc || mcu->stream_start == 1;
  const uint64_t gap = arrival - mcu->last_arrival;
  const bool outage = gap * 1000 > uint64_t{kJitBufLongestPeakMs} * mcu->fs;
  const bool held_up = gap * 1000 > (uint64_t{mcu->played_since_arrival} * 1000 +
                                     uint64_t{kJitBufHeldUpMs} * mcu->fs);
  if (!new_stream && (outage || held_up)) {
    mcu->outage_arrival = arrival;
    // The backlog of an outage stays one when a hold-up follows it.
    mcu->outage_burst =
        outage || mcu->outage_burst == kJitBufOutage ? kJitBufOutage : kJitBufHeldUp;
  }
  mcu->last_arrival = arrival;
  mcu->played_since_arrival = 0;
  if (new_stream) {
    mcu->outage_burst = 0;
    MorvaJitBuf_RTCPInit(&mcu->rtcp, packet->sequence);
    mcu->stream_start = 0;
    MorvaJitBuf_PacketBufferFlush(buffer);
    mcu->ssrc = packet->ssrc;
    mcu->last_timestamp = packet->timestamp;
    mcu->current_payload = packet->payload_type;
    mcu->restart = 1;
    mcu->scaling_active = 0;
  }
  MorvaJitBuf_RTCPUpdate(&mcu->rtcp, packet->sequence, packet->timestamp, arrival);
  const int32_t packets_before = buffer->packets;

  MorvaJitBuf_Packet packets[2];
  packets[0] = *packet;
  int count = 1;
  const int red_type = MorvaJitBuf_DbGetPayload(db, kJitBufDecoderRed);
  const bool is_red = red_type >= 0 && packet->payload_type == red_type;
  if (is_red) {
    const int split = MorvaJitBuf_RedundancySplit(packets, 2, &count);
    if (split != 0) return split;
    if (count == 2 && packets[0].payload_type != packets[1].payload_type) {
      const int event_type = MorvaJitBuf_DbGetPayload(db, kJitBufDecoderAvt);
      const bool special = packets[0].payload_type == event_type ||
                           packets[1].payload_type == event_type ||
                           MorvaJitBuf_DbIsCNGPayload(db, packets[0].payload_type) ||
                           MorvaJitBuf_DbIsCNGPayload(db, packets[1].payload_type);
      if (!special) count = 1;  // a redundant copy of another codec: the primary alone
    }
  }

  const int ilbc_type = MorvaJitBuf_DbGetPayload(db, kJitBufDecoderIlbc);
  int32_t packets_after_primary = packets_before;
  for (int i = 0; i < count; ++i) {
    if (i == 1) packets_after_primary = buffer->packets;
    MorvaJitBuf_Packet& p = packets[i];
    p.redundancy = static_cast<int16_t>(is_red ? i : 0);
    if (ilbc_type >= 0 && p.payload_type == ilbc_type) {
      const int split = MorvaJitBuf_DbGetSplitInfo(&mcu->split, kJitBufDecoderIlbc, p.length);
      if (split != 0) return split;
    }
    // A payload type that no decoder has ends the call after the stream
    // and reception steps: the packet did arrive.
    const int type = MorvaJitBuf_DbGetCodec(db, p.payload_type);
    if (type < 0) return type;

    mcu->scaling_mode = PacketInputScalingMode(type, mcu->scaling_mode);
    if (!mcu->scaling_active && mcu->scaling_mode != 0) {
      mcu->external_timestamp = p.timestamp;
      mcu->internal_timestamp = p.timestamp;
      mcu->scaling_active = 1;
    }
    if (mcu->scaling_active) {
      const uint32_t internal = MorvaJitBuf_ScaleTimestampExternalToInternal(mcu, p.timestamp);
      mcu->external_timestamp = p.timestamp;
      mcu->internal_timestamp = internal;
      p.timestamp = internal;
    }

    int16_t flushed = 0;
    if (type == kJitBufDecoderAvt) {
      if (mcu->avt_playout) {
        // On a doubled sample clock the duration doubles with the time stamps:
        // left as sent, an event would end at half its length, and its end
        // would come before the audio it belongs with.
        uint8_t scaled[4];
        const uint8_t* event = p.payload;
        if (mcu->scaling_active && mcu->scaling_mode == 1 && p.length == 4) {
          const uint32_t duration = std::min<uint32_t>(((uint32_t{p.payload[2]} << 8) | p.payload[3]) * 2, 0xFFFF);
          scaled[0] = p.payload[0];
          scaled[1] = p.payload[1];
          scaled[2] = static_cast<uint8_t>(duration >> 8);
          scaled[3] = static_cast<uint8_t>(duration);
          event = scaled;
        }
        const int filed = MorvaJitBuf_DtmfInsertEvent(&mcu->dtmf, event, p.length, p.timestamp);
        if (filed != 0) return filed;
      }
      if (!mcu->stereo) estimator->last_was_cng_or_event = 1;
      continue;
    }
    if (MorvaJitBuf_DbIsCNGPayload(db, p.payload_type)) {
      const int rate = MorvaJitBuf_DbGetSampleRate(db, p.payload_type);
      if (rate != mcu->fs && rate > 8000) {
        MorvaJitBuf_PacketBufferFlush(buffer);
        mcu->restart = 1;
        mcu->current_codec = -1;
      }
      if (MorvaJitBuf_PacketBufferInsert(buffer, &p, &flushed) != 0) return -kJitBufRecInCngError;
      if (flushed) mcu->restart = 1;
      estimator->last_was_cng_or_event = 1;
      continue;
    }
    if (type != mcu->current_codec) {
      mcu->current_payload = p.payload_type;
      mcu->current_codec = static_cast<int16_t>(type);
      const int split = MorvaJitBuf_DbGetSplitInfo(&mcu->split, type, p.length);
      if (split != 0) return split;
      MorvaJitBuf_PacketBufferFlush(buffer);
      mcu->restart = 1;
    }
    // The redundant copy of audio whose own packet is still buffered is not
    // filed. Filed as every payload is, it took a slot of its own, and the
    // buffer's fill, which counts slots, held that audio twice until the
    // copy was found old: with redundancy and no loss at all, the
    // controller sped speech up on the false fill and stretched it again
    // once the fill was true, every second or so. A copy whose packet was
    // lost is filed as before.
    if (p.redundancy != 0 && PacketInputHolds(buffer, p.payload_type, p.timestamp)) continue;
    const int inserted = MorvaJitBuf_SplitAndInsertPayload(&p, buffer, &mcu->split, &flushed);
    if (flushed) mcu->restart = 1;
    if (inserted != 0) return inserted;
    if (estimator->last_was_cng_or_event != 0) estimator->last_was_cng_or_event = -1;
  }

  const MorvaJitBuf_Packet& first = packets[0];
  const int first_type = MorvaJitBuf_DbGetCodec(db, first.payload_type);
  if (first_type >= 0 && db->position[first_type] != -1) {
    const int row = db->position[first_type];
    if (db->bandwidth_update[row] != nullptr) {
      db->bandwidth_update[row](db->state[row], first.payload, first.length, first.sequence,
                                first.timestamp, arrival);
    }
  }

  if (count == 1) packets_after_primary = buffer->packets;
  if (estimator->last_was_cng_or_event == 0) {
    // The audio this payload brought: a redundant copy adds none. Counted
    // with the copy, a packet of 20 ms would read as one of 40 ms, and the
    // delay estimate would be measured in packets twice as long as they are.
    const int64_t added = int64_t{buffer->packet_size} * (packets_after_primary - packets_before);
    if (added > 0 && added <= INT16_MAX && added != estimator->packet_length) {
      MorvaJitBuf_SetPacketSpeechLen(estimator, static_cast<int>(added), mcu->fs);
    }
    if (static_cast<int32_t>(first.timestamp - mcu->last_timestamp) >= 0 && !mcu->restart) {
      MorvaJitBuf_UpdateIatStatistics(estimator, buffer->slots, first.sequence, first.timestamp,
                                      mcu->fs, 0, mcu->playout_mode == kJitBufPlayoutStreaming);
    } else if (mcu->restart) {
      // Playout restarts at this packet: the next one measures from it, not
      // from a packet of before the restart.
      estimator->last_sequence = first.sequence;
      estimator->last_timestamp = first.timestamp;
    }
  } else if (estimator->last_was_cng_or_event == -1) {
    // The first speech after comfort noise or an event gives no sample but
    // is where the next one measures from.
    estimator->last_was_cng_or_event = 0;
    estimator->iat_counter = 0;
    estimator->last_sequence = first.sequence;
    estimator->last_timestamp = first.timestamp;
  }
  return 0;
}
