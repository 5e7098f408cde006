// The block-mode table, instance initialisation and the frame layout of the
// narrowband block codec.
//
// A frame holds the parameters of IlbcFrameParameters in that order, each
// most significant bit first, then one bit that marks an empty frame:
// LSF indices 6, 7, 7 bits per set; codebook indices 8 bits (7 for the
// first segment and for the compacted positions 4 and 5); gain indices 5, 4,
// 3 bits by stage; scale 6; position 1; state samples 3 each; start
// sub-block 2 bits (20 ms) or 3 (30 ms). 303 + 1 and 399 + 1 bits.
//
// The standard's layout splits each parameter into three classes of
// importance and orders the bits by class. That layout is worth having only
// for a decoder of the standard, and with this codec's own tables (ilbc.h)
// such a decoder could not read the frames in any layout; the plain order
// carries the same bits.
#include <cstring>

#include "morva/audio_codecs/ilbc/ilbc_internal.h"
#include "morva/audio_codecs/ilbc/ilbc_tables.h"

bool MorvaIlbcfix_FillModeTable(IlbcModeTable* table, int mode) {
  if (mode == 20) {
    *table = IlbcModeTable{20, 160, 4, 2, 38, 19, 1, 57};
  } else if (mode == 30) {
    *table = IlbcModeTable{30, 240, 6, 4, 50, 25, 2, 58};
  } else {
    return false;
  }
  return true;
}

int16_t MorvaIlbcfix_InitEncoderState(IlbcEncoderState* state, int16_t mode) {
  IlbcModeTable table;
  if (!MorvaIlbcfix_FillModeTable(&table, mode)) return -1;
  memset(state, 0, sizeof(*state));
  state->table = table;
  memcpy(state->lsf_previous, kIlbcLsfMean, sizeof(kIlbcLsfMean));
  memcpy(state->lsf_dequantized_previous, kIlbcLsfMean, sizeof(kIlbcLsfMean));
  return table.frame_bytes;
}

int16_t MorvaIlbcfix_InitDecoderState(IlbcDecoderState* state, int16_t mode, int use_enhancer) {
  IlbcModeTable table;
  if (!MorvaIlbcfix_FillModeTable(&table, mode)) return -1;
  // Everything starts at 0 (the concealment's scale shift is written before
  // it is read, so clearing it changes nothing).
  memset(state, 0, sizeof(*state));
  state->table = table;
  memcpy(state->lsf_dequantized_previous, kIlbcLsfMean, sizeof(kIlbcLsfMean));
  state->last_lag = 20;
  state->previous_lag = 120;
  state->previous_lpc[0] = 4096;
  for (int i = 0; i < 6; ++i) state->previous_synthesis[11 * i] = 4096;
  state->seed = 777;
  for (int16_t& period : state->period_history) period = 160;
  state->use_enhancer = use_enhancer;
  return table.block_length;
}

int MorvaIlbcfix_CbIndexBits(int k) { return (k < 3 || k == 4 || k == 5) ? 7 : 8; }

namespace {

// The fields of a frame in order, with their widths.
template <typename Visit>
void IlbcForEachField(int mode, Visit visit) {
  const bool m20 = mode == 20;
  const int sets = m20 ? 1 : 2;
  const int segments = m20 ? 3 : 5;
  static const int kLsfBits[3] = {6, 7, 7};
  static const int kGainBits[3] = {5, 4, 3};
  for (int k = 0; k < 3 * sets; ++k) visit(kLsfBits[k % 3], [](IlbcFrameParameters* p, int k) { return &p->lsf_index[k]; }, k);
  for (int k = 0; k < 3 * segments; ++k) visit(MorvaIlbcfix_CbIndexBits(k), [](IlbcFrameParameters* p, int k) { return &p->cb_index[k]; }, k);
  for (int k = 0; k < 3 * segments; ++k) visit(kGainBits[k % 3], [](IlbcFrameParameters* p, int k) { return &p->gain_index[k]; }, k);
  visit(6, [](IlbcFrameParameters* p, int) { return &p->scale_index; }, 0);
  visit(1, [](IlbcFrameParameters* p, int) { return &p->state_first; }, 0);
  for (int k = 0; k < (m20 ? 57 : 58); ++k) visit(3, [](IlbcFrameParameters* p, int k) { return &p->state_index[k]; }, k);
  visit(m20 ? 2 : 3, [](IlbcFrameParameters* p, int) { return &p->start_index; }, 0);
}

}  // namespace

void MorvaIlbcfix_WriteFrameBits(uint16_t* words, const IlbcFrameParameters* p, int mode) {
  const int total_words = mode == 20 ? 19 : 25;
  memset(words, 0, total_words * sizeof(uint16_t));
  int bit = 0;
  IlbcFrameParameters copy = *p;
  IlbcForEachField(mode, [&](int width, auto field, int k) {
    const unsigned value = static_cast<unsigned>(*field(&copy, k)) & ((1u << width) - 1);
    for (int b = width - 1; b >= 0; --b, ++bit) {
      if ((value >> b) & 1) words[bit >> 4] |= static_cast<uint16_t>(0x8000u >> (bit & 15));
    }
  });
  // The last bit (empty frame) stays 0.
}

int MorvaIlbcfix_ReadFrameBits(IlbcFrameParameters* p, const uint16_t* words, int mode) {
  memset(p, 0, sizeof(*p));
  int bit = 0;
  IlbcForEachField(mode, [&](int width, auto field, int k) {
    unsigned value = 0;
    for (int b = 0; b < width; ++b, ++bit) {
      value = (value << 1) | ((words[bit >> 4] >> (15 - (bit & 15))) & 1u);
    }
    *field(p, k) = static_cast<int16_t>(value);
  });
  return (words[bit >> 4] >> (15 - (bit & 15))) & 1;
}

void MorvaIlbcfix_ExchangeWordBytes(uint16_t* words, int n) {
  for (int i = 0; i < n; ++i) words[i] = static_cast<uint16_t>((words[i] << 8) | (words[i] >> 8));
}
