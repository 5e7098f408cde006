/*
 * Wraps the Speex library's encoder and decoder in state structs for 8, 16 and 32 kHz.
 * MorvaSpeex_Encode appends frames to a bit buffer held in the encoder state until
 * MorvaSpeex_GetBitstream writes them out as one payload and empties it. MorvaSpeex_Decode walks a
 * payload, peeking at what comes next before it lets the library consume a frame or reads an
 * in-band message into the decoder state. A state has to be created before use, and the encoder's
 * init sets its options and clears pending bits.
 */
#include "morva/audio_codecs/speex/speexinterface.h"

#include <speex/speex.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSpeexLargestFrame = 640;
constexpr int kSpeexMaxFramesPerPayload = 3;
constexpr int kSpeexInbandCode = 14;
constexpr int kSpeexTerminatorCode = 15;

const SpeexMode* SpeexModeFor(int32_t fs) {
  switch (fs) {
    case 8000:
      return speex_lib_get_mode(SPEEX_MODEID_NB);
    case 16000:
      return speex_lib_get_mode(SPEEX_MODEID_WB);
    case 32000:
      return speex_lib_get_mode(SPEEX_MODEID_UWB);
    default:
      return nullptr;
  }
}

// Empties the encoder's bit buffer, every byte of it zeroed.
void SpeexClearBits(SpeexBits* bits) {
  // The reset rewinds the counters but does not wipe the whole storage, so the bytes are zeroed
  // separately.
  speex_bits_reset(bits);
  std::memset(bits->chars, 0, bits->buf_size);
}

int SpeexBitAt(const SpeexBits* bits, int index) {
  // Bits count from the most significant end: index 10 is in byte 1, shifted down by 5.
  return (static_cast<unsigned char>(bits->chars[index >> 3]) >> (7 - (index & 7))) & 1;
}

// Bits of a frame layer at |submode|, its header included; -1 for a sub-mode
// the layer does not have.
int SpeexLayerBits(const SpeexMode* mode, int submode) {
  // The same variable carries the sub-mode into the query and the bit count out of it.
  int bits = submode;
  if (speex_mode_query(mode, SPEEX_SUBMODE_BITS_PER_FRAME, &bits) != 0) return -1;
  return bits;
}

// A read cursor over a copy of a bit buffer's position, never past its end.
struct SpeexPeeker {
  const SpeexBits* bits;
  int position;
  int Remaining() const { return bits->nbBits - position; }
  bool Take(int n, unsigned* value) {
    // A refused read changes neither the position nor the value.
    if (n < 0 || n > Remaining()) return false;
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | SpeexBitAt(bits, position + i);
    position += n;
    *value = v;
    return true;
  }
};

}  // namespace

int16_t MorvaSpeex_CreateEncoder(SpeexEncoderState** inst, int32_t fs) {
  *inst = nullptr;
  const SpeexMode* mode = SpeexModeFor(fs);
  if (!mode) return -1;
  auto* state = static_cast<SpeexEncoderState*>(std::calloc(1, sizeof(SpeexEncoderState)));
  if (!state) return -1;
  state->encoder = speex_encoder_init(mode);
  // The caller's pointer stays null on failure, because it is set after the last step that can
  // fail.
  if (!state->encoder) {
    std::free(state);
    return -1;
  }
  speex_bits_init(&state->bits);
  int rate = fs;
  speex_encoder_ctl(state->encoder, SPEEX_SET_SAMPLING_RATE, &rate);
  *inst = state;
  return 0;
}

int16_t MorvaSpeex_FreeEncoder(SpeexEncoderState* inst) {
  if (inst) {
    // The library's objects go first, while the struct that points to them still exists.
    speex_encoder_destroy(inst->encoder);
    speex_bits_destroy(&inst->bits);
    std::free(inst);
  }
  return 0;
}

int16_t MorvaSpeex_EncoderInit(SpeexEncoderState* inst, int16_t vbr, int16_t complexity,
                               int16_t vad) {
  int value = complexity;
  speex_encoder_ctl(inst->encoder, SPEEX_SET_COMPLEXITY, &value);
  value = vbr ? 1 : 0;
  if (speex_encoder_ctl(inst->encoder, SPEEX_SET_VBR, &value) != 0) return -1;
  value = vad ? 1 : 0;
  if (speex_encoder_ctl(inst->encoder, SPEEX_SET_VAD, &value) != 0) return -1;
  // Discontinuous transmission follows the voice activity flag. It produces the silence frames
  // that MorvaSpeex_Encode drops.
  value = vad ? 1 : 0;
  if (speex_encoder_ctl(inst->encoder, SPEEX_SET_DTX, &value) != 0) return -1;
  SpeexClearBits(&inst->bits);
  return 0;
}

// Returns 1 when the frame stays in the buffer, 0 when it was silence and was taken out, and -1 on
// an error. An error also discards frames still waiting from earlier calls.
int16_t MorvaSpeex_Encode(SpeexEncoderState* inst, const int16_t* speech, int32_t rate) {
  int frame_size = 0;
  // The frame size is checked because it decides how much is copied into the fixed local array
  // below.
  if (speex_encoder_ctl(inst->encoder, SPEEX_GET_FRAME_SIZE, &frame_size) != 0 ||
      frame_size <= 0 || frame_size > kSpeexLargestFrame) {
    SpeexClearBits(&inst->bits);
    return -1;
  }
  int bit_rate = rate;
  if (speex_encoder_ctl(inst->encoder, SPEEX_SET_BITRATE, &bit_rate) != 0) {
    SpeexClearBits(&inst->bits);
    return -1;
  }
  // The library may overwrite its input.
  spx_int16_t frame[kSpeexLargestFrame];
  std::memcpy(frame, speech, frame_size * sizeof(frame[0]));
  // This is a shallow copy that shares the byte storage, so it is good for the three position
  // counters but not for restoring the contents.
  const SpeexBits before = inst->bits;
  if (speex_encode_int(inst->encoder, frame, &inst->bits) < 0) {
    SpeexClearBits(&inst->bits);
    return -1;
  }
  // The frame's 4-bit sub-mode follows its first bit; 0 is the silence frame
  // of discontinuous transmission, which is dropped again.
  const int start = before.nbBits;
  if (inst->bits.nbBits < start + 5) return 1;
  unsigned submode = 0;
  for (int i = 1; i <= 4; ++i) submode = (submode << 1) | SpeexBitAt(&inst->bits, start + i);
  if (submode != 0) return 1;
  // Clear what the frame wrote (the buffer is filled by OR-ing bits into
  // zeroed bytes) and put the cursor back.
  const int end_byte = (inst->bits.nbBits + 7) >> 3;
  // If the frame began inside a byte, the earlier frame's bits in it must survive. With start 43
  // and end 48, byte 5 keeps its top three bits, and no whole byte is left to clear.
  if (start & 7) {
    inst->bits.chars[start >> 3] =
        static_cast<char>(inst->bits.chars[start >> 3] & (0xFF << (8 - (start & 7))));
  }
  const int first_clear = (start + 7) >> 3;
  if (end_byte > first_clear) std::memset(inst->bits.chars + first_clear, 0, end_byte - first_clear);
  // The three counters describe one position and have to go back together, or the next frame would
  // be written elsewhere than the bit count says.
  inst->bits.nbBits = before.nbBits;
  inst->bits.charPtr = before.charPtr;
  inst->bits.bitPtr = before.bitPtr;
  return 0;
}

int16_t MorvaSpeex_GetBitstream(SpeexEncoderState* inst, uint8_t* encoded) {
  // An empty buffer, as after nothing but silence, gives length 0 and leaves the output untouched.
  if (inst->bits.nbBits == 0) return 0;
  const int bytes =
      speex_bits_write(&inst->bits, reinterpret_cast<char*>(encoded), kSpeexMaxBitstreamBytes);
  // Clearing here starts the next payload; without it the same frames would be sent again.
  SpeexClearBits(&inst->bits);
  return static_cast<int16_t>(bytes);
}

int16_t MorvaSpeex_CreateDecoder(SpeexDecoderState** inst, int32_t fs, int16_t enhancement) {
  *inst = nullptr;
  const SpeexMode* mode = SpeexModeFor(fs);
  if (!mode) return -1;
  auto* state = static_cast<SpeexDecoderState*>(std::calloc(1, sizeof(SpeexDecoderState)));
  if (!state) return -1;
  state->decoder = speex_decoder_init(mode);
  if (!state->decoder) {
    std::free(state);
    return -1;
  }
  int value = enhancement ? 1 : 0;
  speex_decoder_ctl(state->decoder, SPEEX_SET_ENH, &value);
  value = fs;
  speex_decoder_ctl(state->decoder, SPEEX_SET_SAMPLING_RATE, &value);
  // Kept so that MorvaSpeex_Decode can refuse frames coded for another rate.
  state->sampling_frequency = fs;
  *inst = state;
  return 0;
}

int16_t MorvaSpeex_FreeDecoder(SpeexDecoderState* inst) {
  if (inst) {
    speex_decoder_destroy(inst->decoder);
    std::free(inst);
  }
  return 0;
}

int16_t MorvaSpeex_DecoderInit(SpeexDecoderState* inst) {
  inst->inband_received = 0;
  return speex_decoder_ctl(inst->decoder, SPEEX_RESET_STATE, nullptr) == 0 ? 0 : -1;
}

int16_t MorvaSpeex_PeekFrameMode(const SpeexBits* bits, int32_t fs) {
  // Peeking moves a position of its own, so the caller's cursor still stands at the start of the
  // frame.
  SpeexPeeker peek{bits, bits->charPtr * 8 + bits->bitPtr};
  unsigned layer = 0, code = 0;
  if (!peek.Take(1, &layer) || !peek.Take(4, &code)) return -1;
  // Codes above 8 are not speech frames and have no layers, so they are returned without a rate
  // check.
  if (code > 8) return static_cast<int16_t>(code);
  const int nb_bits = SpeexLayerBits(speex_lib_get_mode(SPEEX_MODEID_NB), code);
  unsigned skipped;
  // Five header bits are already read. A 300-bit layer leaves 295, skipped as eighteen steps of 16
  // and one of 7; a layer cut short by the payload's end gives -1.
  for (int left = nb_bits - 5; left > 0; left -= 16) {
    if (!peek.Take(left < 16 ? left : 16, &skipped)) return -1;
  }
  int32_t fits = 8000;
  unsigned wideband = 0;
  // A set bit after the narrowband layer announces a wideband layer, and another one after that
  // makes it 32 kHz. If the payload ends here, the frame counts as 8 kHz.
  if (peek.Remaining() > 0 && peek.Take(1, &wideband) && wideband) {
    unsigned wb_mode = 0;
    if (!peek.Take(3, &wb_mode) || wb_mode > 4) return -1;
    const int wb_bits = SpeexLayerBits(speex_lib_get_mode(SPEEX_MODEID_WB), wb_mode);
    for (int left = wb_bits - 4; left > 0; left -= 16) {
      if (!peek.Take(left < 16 ? left : 16, &skipped)) return -1;
    }
    unsigned another = 0;
    fits = peek.Remaining() > 0 && peek.Take(1, &another) && another ? 32000 : 16000;
  }
  // The layers must match the rate exactly: a narrowband frame alone is refused by a 16 kHz
  // decoder.
  return fits == fs ? static_cast<int16_t>(code) : -1;
}

void MorvaSpeex_ReadInbandMessage(uint16_t* data, int16_t* id, SpeexBits* bits) {
  static constexpr int kPayloadBits[16] = {1, 1, 4, 4, 4, 4, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64};
  // The five bits that identified the message were peeked at, not consumed, so they are skipped
  // now.
  speex_bits_advance(bits, 5);
  *id = static_cast<int16_t>(speex_bits_unpack_unsigned(bits, 4));
  std::memset(data, 0, 4 * sizeof(data[0]));
  const int total = kPayloadBits[*id & 15];
  for (int done = 0; done < total;) {
    const int n = total - done < 16 ? total - done : 16;
    const unsigned value = speex_bits_unpack_unsigned(bits, n);
    // Fill most significant bit first.
    for (int i = 0; i < n; ++i) {
      const int bit = done + i;
      // Values are aligned to the top of the words: the 4-bit message 1010 is stored as 0xA000.
      // The longest message, 64 bits, fills all four words.
      if ((value >> (n - 1 - i)) & 1) data[bit >> 4] |= static_cast<uint16_t>(0x8000 >> (bit & 15));
    }
    done += n;
  }
}

int16_t MorvaSpeex_Decode(SpeexDecoderState* inst, const uint8_t* encoded, int16_t len,
                          int16_t* decoded, int16_t* speech_type) {
  // The limit protects the fixed-size copy below.
  if (len > kSpeexMaxPayloadBytes) return -1;
  int frame_size = 0;
  if (speex_decoder_ctl(inst->decoder, SPEEX_GET_FRAME_SIZE, &frame_size) != 0 ||
      frame_size <= 0 || frame_size > kSpeexLargestFrame) {
    return -1;
  }
  if (len <= 0) {
    // A null bit buffer tells the library that the frame was lost, so it conceals one frame.
    speex_decode_int(inst->decoder, nullptr, decoded);
    *speech_type = 2;
    return static_cast<int16_t>(frame_size);
  }
  // A reader over a private copy: the library takes a writable buffer.
  char copy[kSpeexMaxPayloadBytes];
  std::memcpy(copy, encoded, len);
  SpeexBits bits;
  // The reader borrows the local array without owning it, so the destroy call after the loop does
  // not free it.
  speex_bits_set_bit_buffer(&bits, copy, len);
  int frames = 0;
  int produced = 0;
  int16_t type = 1;
  int result = 0;
  // A remainder of 8 bits or fewer ends the loop without an error, so padding at the end is not
  // taken for a frame.
  while (speex_bits_remaining(&bits) > 8) {
    const int16_t code = MorvaSpeex_PeekFrameMode(&bits, inst->sampling_frequency);
    if (code >= 0 && code <= 8) {
      // Checked before decoding, so the output never gets more than three frames, at most 1920
      // samples.
      if (frames == kSpeexMaxFramesPerPayload) {
        result = -1;
        break;
      }
      // The last frame decides the type of the whole payload: sub-modes 0 to 2 give 2, higher ones
      // 1.
      type = code < 3 ? 2 : 1;
      if (speex_decode_int(inst->decoder, &bits, decoded + produced) != 0) {
        result = -1;
        break;
      }
      produced += frame_size;
      ++frames;
    } else if (code == kSpeexInbandCode) {
      MorvaSpeex_ReadInbandMessage(inst->inband_data, &inst->inband_id, &bits);
      inst->inband_received = 1;
    } else if (code == kSpeexTerminatorCode) {
      break;
    } else {
      result = -1;
      break;
    }
  }
  speex_bits_destroy(&bits);
  // On an error the speech type is left unset, though frames decoded earlier may already be in the
  // output.
  if (result < 0) return -1;
  *speech_type = type;
  return static_cast<int16_t>(produced);
}

int16_t MorvaSpeex_DecodePlc(SpeexDecoderState* inst, int16_t* decoded, int16_t frames) {
  int frame_size = 0;
  if (speex_decoder_ctl(inst->decoder, SPEEX_GET_FRAME_SIZE, &frame_size) != 0 ||
      frame_size <= 0 || frames <= 0) {
    return 0;
  }
  // No concealment of more samples than the 16-bit result can count: the
  // count would wrap, and the caller, taking it as a length, would read the
  // output wrong. A count of frames of 0 or less conceals nothing.
  if (frames * frame_size > 32767) return -1;
  for (int i = 0; i < frames; ++i) speex_decode_int(inst->decoder, nullptr, decoded + i * frame_size);
  return static_cast<int16_t>(frames * frame_size);
}
