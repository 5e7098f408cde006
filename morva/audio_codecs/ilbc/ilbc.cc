/*
 * Entry points of the narrowband block codec: they allocate and initialise the instances, check
 * sample and byte counts, and cut a call into up to three blocks or frames for the frame coder.
 * The mode table inside an instance supplies the block and frame sizes, so an instance must be
 * initialised before it codes. Frames pass through a local word buffer on their way in and out.
 */
#include "morva/audio_codecs/ilbc/ilbc.h"

#include <cstdlib>
#include <cstring>

#include "morva/audio_codecs/ilbc/ilbc_internal.h"

// The encoder's members add up to 688 bytes; the decoder's come to 2030 and are padded to 2032 for
// its 32-bit fields. A change of size stops the build here.
static_assert(sizeof(IlbcEncoderState) == 688, "encoder instance layout");
static_assert(sizeof(IlbcDecoderState) == 2032, "decoder instance layout");

int16_t MorvaIlbcfix_EncoderCreate(IlbcEncoderState** state) {
  *state = static_cast<IlbcEncoderState*>(std::malloc(sizeof(IlbcEncoderState)));
  return *state != nullptr ? 0 : -1;
}

int16_t MorvaIlbcfix_DecoderCreate(IlbcDecoderState** state) {
  *state = static_cast<IlbcDecoderState*>(std::malloc(sizeof(IlbcDecoderState)));
  return *state != nullptr ? 0 : -1;
}

int16_t MorvaIlbcfix_EncoderInit(IlbcEncoderState* state, int16_t mode) {
  return MorvaIlbcfix_InitEncoderState(state, mode) < 0 ? -1 : 0;
}

int16_t MorvaIlbcfix_DecoderInit(IlbcDecoderState* state, int16_t mode) {
  return MorvaIlbcfix_InitDecoderState(state, mode, 1) < 0 ? -1 : 0;
}

int16_t MorvaIlbcfix_DecoderInitFor30Ms(IlbcDecoderState* state) {
  MorvaIlbcfix_InitDecoderState(state, 30, 1);
  return 0;
}

int16_t MorvaIlbcfix_Encode(IlbcEncoderState* state, const int16_t* speech, int16_t length,
                            int16_t* encoded) {
  const int block = state->table.block_length;
  // Testing |block| first keeps the remainder and the division from dividing by zero.
  if (block <= 0 || length <= 0 || length % block != 0 || length / block > kIlbcMaxBlocksPerCall) {
    return -1;
  }
  const int blocks = length / block;
  const int words = state->table.frame_words;
  for (int k = 0; k < blocks; ++k) {
    uint16_t frame[kIlbcMaxFrameWords];
    MorvaIlbcfix_EncodeFrame(frame, speech + k * block, state);
    memcpy(encoded + k * words, frame, words * sizeof(uint16_t));
  }
  return static_cast<int16_t>(blocks * words * 2);
}

int16_t MorvaIlbcfix_Decode(IlbcDecoderState* state, const int16_t* encoded, int16_t length,
                            int16_t* decoded, int16_t* speech_type) {
  // The lengths of the two modes, 38, 76, 114 and 50, 100, 150 bytes, do not overlap, so the byte
  // count alone tells the mode.
  auto fits = [length](int frame_bytes) {
    return length == frame_bytes || length == 2 * frame_bytes || length == 3 * frame_bytes;
  };
  if (!fits(state->table.frame_bytes)) {
    const int other = state->table.mode == 20 ? 30 : 20;
    if (!fits(other == 30 ? 50 : 38)) return -1;
    MorvaIlbcfix_InitDecoderState(state, static_cast<int16_t>(other), state->use_enhancer);
  }
  const int frame_bytes = state->table.frame_bytes;
  const int words = state->table.frame_words;
  const int block = state->table.block_length;
  int frames = 0;
  for (; frames * frame_bytes < length; ++frames) {
    uint16_t frame[kIlbcMaxFrameWords];
    memcpy(frame, encoded + frames * words, words * sizeof(uint16_t));
    MorvaIlbcfix_DecodeFrame(decoded + frames * block, frame, state, 1);
  }
  *speech_type = 1;
  return static_cast<int16_t>(frames * block);
}

int16_t MorvaIlbcfix_LossReset(IlbcDecoderState* state, int16_t* /*decoded*/, int16_t /*frames*/) {
  memset(state->enhancement_history, 0, kIlbcEnhancerHistory * sizeof(int16_t));
  state->previous_enhancement = 2;
  return 0;
}
