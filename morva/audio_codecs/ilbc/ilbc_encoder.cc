// The block encoder of the narrowband block codec: high-pass, LPC analysis
// and LSF quantisation, residual, start state and the codebook segments.
#include <algorithm>
#include <bit>
#include <cstring>

#include "morva/audio_codecs/ilbc/ilbc_internal.h"
#include "morva/audio_processing/spl/codec_vector_primitives.h"
#include "morva/audio_processing/spl/signal_processing_library.h"

// Codes a block as a short start state plus codebook segments. MorvaIlbcfix_EncodeParameters
// high-passes a copy of the input, derives and quantises the LSFs, filters the signal to a
// residual, and takes the state from the stronger end of a chosen 80-sample pair.
// MorvaIlbcfix_EncodeFrame packs the resulting parameters into words. IlbcEncoderState carries the
// filter memories from block to block, so blocks must be encoded in order.
int MorvaIlbcfix_StateFirst(const int16_t* pair, int state_length) {
  const int16_t max_abs = MorvaSpl_MaxAbsValueW16(pair, 80);
  // One shift serves both energies, or the comparison below would mean nothing; equal energies
  // choose the end of the pair.
  const int shift =
      std::max(0, MorvaSpl_BitLength(static_cast<uint32_t>(max_abs * max_abs)) - 25);
  const int32_t e_first = MorvaSpl_DotProductWithScale(pair, pair, state_length, shift);
  const int16_t* tail = pair + 80 - state_length;
  const int32_t e_last = MorvaSpl_DotProductWithScale(tail, tail, state_length, shift);
  return e_last < e_first ? 1 : 0;
}

void MorvaIlbcfix_EncodeParameters(IlbcFrameParameters* p, const int16_t* block,
                                   IlbcEncoderState* state) {
  const IlbcModeTable table = state->table;
  const int len = table.block_length;
  memset(p, 0, sizeof(*p));

  int16_t signal[10 + kIlbcMaxBlockLength];
  memcpy(signal + 10, block, len * sizeof(int16_t));
  MorvaIlbcfix_HighpassInput(signal + 10, len, state->highpass_memory);

  int16_t lsf[20], lsf_q[20];
  MorvaIlbcfix_LpcAnalysis(lsf, signal + 10, state);
  MorvaIlbcfix_QuantizeLsf(lsf_q, p->lsf_index, lsf, table.lpc_sets);
  MorvaIlbcfix_LsfStabilityCheck(lsf_q, table.lpc_sets);
  int16_t synthesis[6 * 11], weighting[6 * 11];
  MorvaIlbcfix_InterpolateLsfEnc(synthesis, weighting, lsf, lsf_q, state);

  // Residual through each sub-block's synthesis polynomial.
  memcpy(signal, state->analysis_memory, 10 * sizeof(int16_t));
  int16_t residual[kIlbcMaxBlockLength];
  for (int sb = 0; sb < table.sub_blocks; ++sb) {
    // Each call reads ten samples before its sub-block; the first finds the previous block's tail,
    // copied from analysis_memory.
    MorvaSpl_FirFilterQ12(signal + 10 + 40 * sb, residual + 40 * sb, synthesis + 11 * sb, 11,
                          kIlbcSubLength);
  }
  memcpy(state->analysis_memory, signal + 10 + len - 10, 10 * sizeof(int16_t));

  // Start pair and the position of the scalar-coded state in it.
  p->start_index = static_cast<int16_t>(MorvaIlbcfix_ClassifyStartBlock(residual, table));
  // For start_index 3 the pair begins at sample 80, and the state at 80 or at 160 - ssl.
  const int pair = 40 * (p->start_index - 1);
  const int ssl = table.state_short_length;
  p->state_first = static_cast<int16_t>(MorvaIlbcfix_StateFirst(residual + pair, ssl));
  const int state_at = pair + (p->state_first ? 0 : 80 - ssl);

  const int16_t* syn = synthesis + 11 * (p->start_index - 1);
  MorvaIlbcfix_StateSearch(p, residual + state_at, ssl, syn, weighting + 11 * (p->start_index - 1));
  int16_t decoded[kIlbcMaxBlockLength] = {0};
  // The state is rebuilt from its quantised parameters, so the segments are coded against samples
  // the decoder can reproduce too.
  MorvaIlbcfix_StateConstruct(decoded + state_at, p, syn, ssl);
  MorvaIlbcfix_CodeSegments(decoded, residual, p, weighting, table);
  MorvaIlbcfix_CompactCbIndices(p->cb_index);
}

void MorvaIlbcfix_EncodeFrame(uint16_t* words, const int16_t* block, IlbcEncoderState* state) {
  IlbcFrameParameters p;
  MorvaIlbcfix_EncodeParameters(&p, block, state);
  MorvaIlbcfix_WriteFrameBits(words, &p, state->table.mode);
  // The words leave with the high byte first on either kind of host, as MorvaIlbcfix_DecodeFrame
  // expects.
  if constexpr (std::endian::native == std::endian::little) {
    MorvaIlbcfix_ExchangeWordBytes(words, state->table.frame_words);
  }
}
