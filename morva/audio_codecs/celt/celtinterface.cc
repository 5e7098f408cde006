/*
 * Wraps CELT coders in heap instances that own both the coder and the mode it was built from. An
 * encoder instance starts at 160 bytes per frame, and its init call checks and stores the byte
 * count that later encode calls use. A decoder instance holds one decoder for mono or two for
 * stereo, and both decode entry points pass through one helper that picks the output channel.
 * Coders carry state from frame to frame, so frames must go in stream order, and in stereo each of
 * the two decoders needs the whole stream.
 */
#include "morva/audio_codecs/celt/celtinterface.h"

#include <cstdlib>

namespace {

bool CeltChannelsValid(int channels) { return channels == 1 || channels == 2; }

// Decodes with decoder |which| and keeps channel |which| of a stereo frame.
int16_t CeltDecodeChannel(CeltDecoderState* inst, int which, const uint8_t* encoded, int16_t len,
                          int16_t* decoded, int16_t* speech_type) {
  CeltDecoder* decoder = inst->decoder[which];
  // The length is checked before the library sees it. A negative encoder result passed on as |len|
  // therefore comes back as -1.
  if (!decoder || len < 0 || len > kCeltMaxBytesPerFrame) return -1;
  if (inst->channels == 1) {
    if (celt_decode(decoder, encoded, len, decoded, kCeltFrameSize) < 0) return -1;
  } else {
    // The library writes both channels interleaved, 1280 samples, while the caller's buffer need
    // hold just 640. With |which| 1, output sample 3 is both[7].
    int16_t both[2 * kCeltFrameSize];
    if (celt_decode(decoder, encoded, len, both, kCeltFrameSize) < 0) return -1;
    for (int k = 0; k < kCeltFrameSize; ++k) decoded[k] = both[2 * k + which];
  }
  *speech_type = 1;
  return kCeltFrameSize;
}

}  // namespace

int16_t MorvaCelt_CreateEncoder(CeltEncoderState** inst, int16_t channels) {
  *inst = nullptr;
  if (!CeltChannelsValid(channels)) return -1;
  // Zeroed memory matters here: if the mode cannot be made, |encoder| is still null, so the single
  // test below covers both failures.
  auto* state = static_cast<CeltEncoderState*>(std::calloc(1, sizeof(CeltEncoderState)));
  if (!state) return -1;
  int err = 0;
  state->mode = celt_mode_create(kCeltSamplingFrequency, kCeltFrameSize, &err);
  if (state->mode) state->encoder = celt_encoder_create_custom(state->mode, channels, &err);
  if (!state->encoder) {
    celt_mode_destroy(state->mode);
    std::free(state);
    return -1;
  }
  state->sampling_frequency = kCeltSamplingFrequency;
  state->frame_size = kCeltFrameSize;
  // 640 * 64000 / 256000 = 160, the byte count of a 64000 bit/s stream.
  state->bytes_per_frame = 160;
  state->channels = channels;
  *inst = state;
  return 0;
}

int16_t MorvaCelt_FreeEncoder(CeltEncoderState* inst) {
  if (inst) {
    // The encoder goes before its mode because it was built on that mode and refers to it for as
    // long as it lives.
    celt_encoder_destroy(inst->encoder);
    celt_mode_destroy(inst->mode);
    std::free(inst);
  }
  return 0;
}

int16_t MorvaCelt_EncoderInit(CeltEncoderState* inst, int32_t rate, int16_t channels) {
  // The product needs 64 bits: 640 * 2000000000 is far beyond 32. Division drops the fraction, so
  // 799 bit/s gives 1 byte and is refused, while 800 gives 2. The rate covers all channels
  // together.
  const int64_t bytes = int64_t{kCeltFrameSize} * rate / (int64_t{kCeltSamplingFrequency} * 8);
  if (bytes < kCeltMinBytesPerFrame || bytes > kCeltMaxBytesPerFrame ||
      !CeltChannelsValid(channels)) {
    return kCeltBadArg;
  }
  if (channels != inst->channels) {
    // An encoder is sized for its channel count: a new one for another count.
    int err = 0;
    // The new encoder is made before the old one is destroyed, so on failure the instance keeps
    // its working encoder and channel count.
    CeltEncoder* encoder = celt_encoder_create_custom(inst->mode, channels, &err);
    if (!encoder) return static_cast<int16_t>(err);
    celt_encoder_destroy(inst->encoder);
    inst->encoder = encoder;
    inst->channels = channels;
  } else {
    const int err = celt_encoder_init_custom(inst->encoder, inst->mode, channels);
    if (err != kCeltOk) return static_cast<int16_t>(err);
  }
  // Stored last, after every early return, so a failed initialisation leaves the previous byte
  // count in force.
  inst->bytes_per_frame = static_cast<int32_t>(bytes);
  return kCeltOk;
}

int16_t MorvaCelt_Encode(CeltEncoderState* inst, const int16_t* speech, uint8_t* encoded) {
  // |speech| must hold 640 samples for each channel the encoder was made for, and |encoded| at
  // least bytes_per_frame bytes.
  const int bytes =
      celt_encode(inst->encoder, speech, kCeltFrameSize, encoded, inst->bytes_per_frame);
  return bytes < 0 ? -1 : static_cast<int16_t>(bytes);
}

int16_t MorvaCelt_CreateDecoder(CeltDecoderState** inst, int16_t channels) {
  *inst = nullptr;
  if (!CeltChannelsValid(channels)) return -1;
  auto* state = static_cast<CeltDecoderState*>(std::calloc(1, sizeof(CeltDecoderState)));
  if (!state) return -1;
  state->channels = channels;
  state->sampling_frequency = kCeltSamplingFrequency;
  state->frame_size = kCeltFrameSize;
  // For mono the second slot stays null from calloc.
  const int decoders = channels == 2 ? 2 : 1;
  for (int i = 0; i < decoders; ++i) {
    int err = 0;
    state->mode[i] = celt_mode_create(kCeltSamplingFrequency, kCeltFrameSize, &err);
    // Each decoder is made for the full channel count, since both the master and the slave decode
    // the whole stereo frame.
    if (state->mode[i]) state->decoder[i] = celt_decoder_create_custom(state->mode[i], channels, &err);
    if (!state->decoder[i]) {
      // Also frees a half-built instance, such as a stereo one whose master exists but whose slave
      // failed; slots not reached are still null.
      MorvaCelt_FreeDecoder(state);
      return -1;
    }
  }
  *inst = state;
  return 0;
}

int16_t MorvaCelt_FreeDecoder(CeltDecoderState* inst) {
  if (inst) {
    // Both slots are visited whatever the channel count, so the destroy functions are handed null
    // for a mono instance's slave.
    for (int i = 0; i < 2; ++i) {
      celt_decoder_destroy(inst->decoder[i]);
      celt_mode_destroy(inst->mode[i]);
    }
    std::free(inst);
  }
  return 0;
}

int16_t MorvaCelt_DecoderInit(CeltDecoderState* inst) {
  return static_cast<int16_t>(celt_decoder_init_custom(inst->decoder[0], inst->mode[0], inst->channels));
}

int16_t MorvaCelt_DecoderInitSlave(CeltDecoderState* inst) {
  // A mono instance passes null for both decoder and mode, and the result is then whatever the
  // library call reports for them.
  return static_cast<int16_t>(celt_decoder_init_custom(inst->decoder[1], inst->mode[1], inst->channels));
}

int16_t MorvaCelt_Decode(CeltDecoderState* inst, const uint8_t* encoded, int16_t len,
                         int16_t* decoded, int16_t* speech_type) {
  return CeltDecodeChannel(inst, 0, encoded, len, decoded, speech_type);
}

int16_t MorvaCelt_DecodeSlave(CeltDecoderState* inst, const uint8_t* encoded, int16_t len,
                              int16_t* decoded, int16_t* speech_type) {
  // Without this test, a mono instance would depend on the null check in CeltDecodeChannel to
  // refuse the call.
  if (inst->channels != 2) return -1;
  return CeltDecodeChannel(inst, 1, encoded, len, decoded, speech_type);
}
