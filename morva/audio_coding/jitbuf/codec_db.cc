#include "morva/audio_coding/jitbuf/codec_db.h"

#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace {

bool CodecDbTypeInRange(int decoder_type) {
  return decoder_type >= 1 && decoder_type <= kJitBufMaxDecoderType;
}

int CodecDbCngSlot(int sample_rate) {
  return sample_rate == 8000 ? 0 : (sample_rate == 16000 ? 1 : 2);
}

void CodecDbClearRow(MorvaJitBuf_CodecDb* db, int row) {
  db->payload_type[row] = -1;
  db->decode[row] = nullptr;
  db->decode_redundant[row] = nullptr;
  db->conceal[row] = nullptr;
  db->init[row] = nullptr;
  db->late_packet[row] = nullptr;
  db->multiple_description[row] = nullptr;
  db->pitch[row] = nullptr;
  db->bandwidth_update[row] = nullptr;
  db->error_code[row] = nullptr;
  db->state[row] = nullptr;
  db->sample_rate[row] = 0;
}

void CodecDbCopyRow(MorvaJitBuf_CodecDb* db, int to, int from) {
  db->payload_type[to] = db->payload_type[from];
  db->decode[to] = db->decode[from];
  db->decode_redundant[to] = db->decode_redundant[from];
  db->conceal[to] = db->conceal[from];
  db->init[to] = db->init[from];
  db->late_packet[to] = db->late_packet[from];
  db->multiple_description[to] = db->multiple_description[from];
  db->pitch[to] = db->pitch[from];
  db->bandwidth_update[to] = db->bandwidth_update[from];
  db->error_code[to] = db->error_code[from];
  db->state[to] = db->state[from];
  db->sample_rate[to] = db->sample_rate[from];
}

}  // namespace

void MorvaJitBuf_DbReset(MorvaJitBuf_CodecDb* db) {
  for (int16_t& p : db->position) p = -1;
  for (int row = 0; row < kJitBufMaxCodecs; ++row) CodecDbClearRow(db, row);
  for (int16_t& p : db->cng_payload_type) p = -1;
  db->rows = 0;
}

int MorvaJitBuf_DbAdd(MorvaJitBuf_CodecDb* db, const MorvaJitBuf_CodecDef* def) {
  const int type = def->decoder_type;
  const int rate = def->sample_rate;
  if (!CodecDbTypeInRange(type)) return -kJitBufCodecDbUnsupportedCodec;
  if (rate != 8000 && rate != 16000 && rate != 32000) return -kJitBufCodecDbUnsupportedFs;
  if (type == kJitBufDecoderL16At48k || (type >= 23 && type <= 26)) {
    return -kJitBufCodecDbUnsupportedCodec;
  }
  if (MorvaJitBuf_DbGetCodec(db, def->payload_type) > 0) return -kJitBufCodecDbPayloadTaken;

  int row = -1;
  if (type == kJitBufDecoderCng && db->position[type] != -1) {
    db->cng_payload_type[CodecDbCngSlot(rate)] = def->payload_type;
    if (rate != 8000) return 0;
    row = db->position[type];  // the 8000 Hz definition rewrites the row in place
  } else {
    if (db->rows >= kJitBufMaxCodecs) return -kJitBufCodecDbFull;
    if (db->position[type] != -1) MorvaJitBuf_DbRemove(db, type);
    if (type == kJitBufDecoderCng) db->cng_payload_type[CodecDbCngSlot(rate)] = def->payload_type;
    row = db->rows++;
    db->position[type] = static_cast<int16_t>(row);
  }
  db->payload_type[row] = def->payload_type;
  db->decode[row] = def->decode;
  db->decode_redundant[row] = def->decode_redundant;
  db->conceal[row] = def->conceal;
  db->init[row] = def->init;
  db->late_packet[row] = def->late_packet;
  db->multiple_description[row] = def->multiple_description;
  db->pitch[row] = def->pitch;
  db->bandwidth_update[row] = def->bandwidth_update;
  db->error_code[row] = def->error_code;
  db->state[row] = def->state;
  db->sample_rate[row] = static_cast<uint16_t>(rate);
  return 0;
}

int MorvaJitBuf_DbRemove(MorvaJitBuf_CodecDb* db, int decoder_type) {
  if (!CodecDbTypeInRange(decoder_type)) return -kJitBufCodecDbUnsupportedCodec;
  const int removed = db->position[decoder_type];
  if (removed == -1) return -kJitBufCodecDbNotExist4;
  for (int row = removed; row + 1 < db->rows; ++row) CodecDbCopyRow(db, row, row + 1);
  for (int16_t& p : db->position) {
    if (p > removed) --p;
  }
  db->position[decoder_type] = -1;
  CodecDbClearRow(db, db->rows - 1);
  --db->rows;
  if (decoder_type == kJitBufDecoderCng) {
    for (int16_t& p : db->cng_payload_type) p = -1;
  }
  return 0;
}

int MorvaJitBuf_DbGetPtrs(const MorvaJitBuf_CodecDb* db, int decoder_type,
                          MorvaJitBuf_DecoderRecord* record) {
  *record = MorvaJitBuf_DecoderRecord();
  if (!CodecDbTypeInRange(decoder_type) || db->position[decoder_type] == -1) {
    return -kJitBufCodecDbNotExist1;
  }
  const int row = db->position[decoder_type];
  record->decode = db->decode[row];
  record->decode_redundant = db->decode_redundant[row];
  record->conceal = db->conceal[row];
  record->init = db->init[row];
  record->late_packet = db->late_packet[row];
  record->multiple_description = db->multiple_description[row];
  record->bandwidth_update = db->bandwidth_update[row];
  record->error_code = db->error_code[row];
  record->state = db->state[row];
  record->sample_rate = db->sample_rate[row];
  return 0;
}

int MorvaJitBuf_DbGetPayload(const MorvaJitBuf_CodecDb* db, int decoder_type) {
  if (!CodecDbTypeInRange(decoder_type) || db->position[decoder_type] == -1) {
    return -kJitBufCodecDbNotExist2;
  }
  return db->payload_type[db->position[decoder_type]];
}

int MorvaJitBuf_DbGetCodec(const MorvaJitBuf_CodecDb* db, int payload_type) {
  for (int type = 0; type < kJitBufDecoderTypeSlots; ++type) {
    const int row = db->position[type];
    if (row != -1 && db->payload_type[row] == payload_type) return type;
  }
  if (MorvaJitBuf_DbIsCNGPayload(db, payload_type)) return kJitBufDecoderCng;
  return -kJitBufCodecDbNotExist3;
}

int MorvaJitBuf_DbIsCNGPayload(const MorvaJitBuf_CodecDb* db, int payload_type) {
  // -1 marks a free slot, never a payload type.
  if (payload_type < 0) return 0;
  for (int16_t p : db->cng_payload_type) {
    if (p == payload_type) return 1;
  }
  return 0;
}

int MorvaJitBuf_DbGetSampleRate(const MorvaJitBuf_CodecDb* db, int payload_type) {
  if (db == nullptr) return 0;
  static constexpr int kRates[3] = {8000, 16000, 32000};
  if (payload_type >= 0) {
    for (int slot = 0; slot < 3; ++slot) {
      if (db->cng_payload_type[slot] == payload_type) return kRates[slot];
    }
  }
  const int type = MorvaJitBuf_DbGetCodec(db, payload_type);
  if (type < 0 || db->position[type] == -1) return 0;
  return db->sample_rate[db->position[type]];
}

int MorvaJitBuf_DbGetSplitInfo(MorvaJitBuf_SplitInfo* info, int decoder_type, int length) {
  switch (decoder_type) {
    case kJitBufDecoderPcmu:
    case kJitBufDecoderPcma:
    case kJitBufDecoderPcmuStereo:
    case kJitBufDecoderPcmaStereo:
      *info = {-12, 1};
      return 0;
    case kJitBufDecoderIlbc:
      if (length > 0 && length % 38 == 0 && length <= 12 * 38) {
        *info = {38, 160};
        return 0;
      }
      if (length > 0 && length % 50 == 0 && length <= 12 * 50) {
        *info = {50, 240};
        return 0;
      }
      return -kJitBufAmbiguousIlbcFrameSize;
    case kJitBufDecoderIsac:
    case kJitBufDecoderIsacAt32k:
    case 20:
    case 22:
    case kJitBufDecoderSpeexAt8k:
    case kJitBufDecoderSpeexAt16k:
    case kJitBufDecoderCelt:
    case kJitBufDecoderCeltStereo:
    case 38:
    case 39:
      info->unit_bytes = -1;
      return 0;
    case kJitBufDecoderL16At8k:
    case kJitBufDecoderL16At8kStereo:
      *info = {-12, 2};
      return 0;
    case kJitBufDecoderL16At16k:
    case kJitBufDecoderL16At16kStereo:
      *info = {-14, 2};
      return 0;
    case kJitBufDecoderL16At32k:
    case kJitBufDecoderL16At32kStereo:
      *info = {-18, 2};
      return 0;
    case kJitBufDecoderG722:
    case kJitBufDecoderG722Stereo:
      *info = {-14, 0};
      return 0;
    case 21:
      *info = {10, 80};
      return 0;
    case 27:
      *info = {40, 320};
      return 0;
    case 28:
      *info = {60, 320};
      return 0;
    case 29:
      *info = {80, 320};
      return 0;
    case 30:
      *info = {60, 640};
      return 0;
    case 31:
      *info = {80, 640};
      return 0;
    case 32:
      *info = {120, 640};
      return 0;
    case 37:
      *info = {33, 160};
      return 0;
    default:
      info->unit_bytes = -1;
      return -kJitBufCodecDbUnknownCodec;
  }
}
