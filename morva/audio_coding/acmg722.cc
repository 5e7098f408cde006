/*
 * Wraps the G.722 encoder and decoder states for the generic codec class, which calls these hooks
 * with its locks already held. Mono uses the left encoder alone; stereo splits the interleaved
 * input, runs two encoders and merges their bytes by nibbles. SplitStereoPacket undoes that merge
 * on received payloads, while CodecDef hands the decoder state to the jitter buffer. The states
 * must be created before they are initialised, and CodecDef refuses until the decoder is ready.
 */
#include "morva/audio_coding/acmg722.h"

#include "morva/audio_codecs/g722/g722.h"
#include "morva/audio_coding/acmjitbufdecoders.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace morva {

namespace {
constexpr int kAcmG722MaxChannelSamples = 960;  // 60 ms
}  // namespace

ACMG722::ACMG722(int16_t codec_id) { codec_id_ = codec_id; }

ACMG722::~ACMG722() {
  FreeMemory(encoder_left_);
  FreeMemory(encoder_right_);
  FreeMemory(decoder_);
}

int32_t ACMG722::Add10MsDataSafe(uint32_t timestamp, const int16_t* data, uint16_t length_per_channel,
                                 uint8_t channels) {
  // Ten milliseconds are 160 samples at 16 kHz but 80 ticks of the halved clock. The base class
  // also compares the halved value with the previous one to spot a repeated block.
  return ACMGenericCodec::Add10MsDataSafe(timestamp >> 1, data, length_per_channel, channels);
}

int16_t ACMG722::InternalEncode(uint8_t* bitstream, int16_t* bitstream_len_byte) {
  const int16_t* audio = in_audio_ + in_audio_ix_read_;
  if (num_channels_ == 2) {
    // Refused without a right encoder, or for a frame past the 60 ms the
    // channel buffers hold: the split below would write past them.
    if (encoder_right_ == nullptr || frame_len_smpl_ > kAcmG722MaxChannelSamples) return -1;
    int16_t left[kAcmG722MaxChannelSamples];
    int16_t right[kAcmG722MaxChannelSamples];
    for (int i = 0; i < frame_len_smpl_; ++i) {
      left[i] = audio[2 * i];
      right[i] = audio[2 * i + 1];
    }
    // Half a byte per sample is enough, as 64 kbit/s at 16 kHz gives one byte for two samples.
    uint8_t left_bytes[kAcmG722MaxChannelSamples / 2];
    uint8_t right_bytes[kAcmG722MaxChannelSamples / 2];
    const int16_t left_length = MorvaG722_Encode(encoder_left_, left, frame_len_smpl_, left_bytes);
    const int16_t right_length = MorvaG722_Encode(encoder_right_, right, frame_len_smpl_, right_bytes);
    // Two channels coded to different lengths cannot be interleaved: the
    // frame fails rather than going out with one channel cut.
    if (left_length < 0 || right_length != left_length) {
      *bitstream_len_byte = 0;
      return -1;
    }
    // Each output byte carries a left nibble and a right nibble of equal rank: 0xAB and 0xCD
    // become 0xAC and 0xBD.
    for (int i = 0; i < left_length; ++i) {
      const uint8_t a = left_bytes[i];
      const uint8_t b = right_bytes[i];
      bitstream[2 * i] = static_cast<uint8_t>((a & 0xF0) | (b >> 4));
      bitstream[2 * i + 1] = static_cast<uint8_t>(((a & 0x0F) << 4) | (b & 0x0F));
    }
    *bitstream_len_byte = static_cast<int16_t>(2 * left_length);
  } else {
    *bitstream_len_byte = MorvaG722_Encode(encoder_left_, audio, frame_len_smpl_, bitstream);
    if (*bitstream_len_byte < 0) {
      *bitstream_len_byte = 0;
      return -1;
    }
  }
  // The index counts samples of both channels, so a stereo frame of 320 per channel moves it by
  // 640. Failed encodes return before this and leave the audio in place.
  in_audio_ix_read_ = static_cast<int16_t>(in_audio_ix_read_ + frame_len_smpl_ * num_channels_);
  return *bitstream_len_byte;
}

int16_t ACMG722::InternalInitEncoder(MorvaACMCodecParams* codec_params) {
  if (codec_params->codecInstant.channels == 2) {
    // Made at the first stereo initialisation and reused by later ones, which only reset its
    // state.
    if (encoder_right_ == nullptr && MorvaG722_CreateState(&encoder_right_) < 0) {
      encoder_right_ = nullptr;
      return -1;
    }
    if (MorvaG722_InitState(encoder_right_) < 0) return -1;
  }
  return MorvaG722_InitState(encoder_left_);
}

int16_t ACMG722::InternalInitDecoder(MorvaACMCodecParams*) { return MorvaG722_InitState(decoder_); }

int32_t ACMG722::CodecDef(MorvaJitBuf_CodecDef& codec_def, const CodecInst& codec_inst) {
  if (!decoder_initialized_) return -1;
  // Mono and stereo differ only in the decoder type; state and functions are the same.
  codec_def.decoder_type = codec_inst.channels == 1 ? kJitBufDecoderG722 : kJitBufDecoderG722Stereo;
  codec_def.payload_type = static_cast<int16_t>(codec_inst.pltype);
  codec_def.sample_rate = 16000;
  codec_def.state = decoder_;
  codec_def.decode = AcmJitBufDecodeG722;
  codec_def.init = AcmJitBufInitG722;
  return 0;
}

int16_t ACMG722::InternalCreateEncoder() {
  if (MorvaG722_CreateState(&encoder_left_) < 0) {
    // Nulled so that the destructor does not free a pointer left by a failed creation.
    encoder_left_ = nullptr;
    return -1;
  }
  return 0;
}

int16_t ACMG722::InternalCreateDecoder() {
  if (MorvaG722_CreateState(&decoder_) < 0) {
    decoder_ = nullptr;
    return -1;
  }
  return 0;
}

void ACMG722::InternalDestructEncoderInst(void* ptr_inst) { FreeMemory(ptr_inst); }

// Leaves the right encoder alone; a later stereo initialisation picks it up again.
void ACMG722::DestructEncoderSafe() {
  FreeMemory(encoder_left_);
  encoder_left_ = nullptr;
  encoder_exist_ = false;
  encoder_initialized_ = false;
}

void ACMG722::DestructDecoderSafe() {
  FreeMemory(decoder_);
  decoder_ = nullptr;
  decoder_exist_ = false;
  decoder_initialized_ = false;
}

void ACMG722::SplitStereoPacket(uint8_t* payload, int32_t* payload_length) {
  // Checked before the nibbles are touched, because SplitStereoUnits would refuse the length only
  // after they had been rearranged.
  if (*payload_length > kAcmMaxStereoPayloadBytes) return;
  // The same nibble swap is its own inverse: 0xAC and 0xBD turn back into 0xAB and 0xCD. The bytes
  // then alternate left and right, and the call below gathers each channel into its half.
  for (int32_t i = 0; i + 1 < *payload_length; i += 2) {
    const uint8_t first = payload[i];
    const uint8_t second = payload[i + 1];
    payload[i] = static_cast<uint8_t>((first & 0xF0) | (second >> 4));
    payload[i + 1] = static_cast<uint8_t>(((first & 0x0F) << 4) | (second & 0x0F));
  }
  SplitStereoUnits(payload, *payload_length, 1);
}

}  // namespace morva
