// CELT coding behind plain functions in the style of the other codec cores:
// one mode of 32000 Hz and 640-sample (20 ms) frames, mono or stereo, a fixed
// number of bytes per frame. A stereo stream is decoded twice, by a master
// decoder that outputs the left channel and a slave that outputs the right.
#ifndef MORVA_AUDIO_CODECS_CELT_CELTINTERFACE_H_
#define MORVA_AUDIO_CODECS_CELT_CELTINTERFACE_H_

#include <cstdint>

#include "morva/audio_codecs/celt/celt.h"

constexpr int kCeltSamplingFrequency = 32000;
constexpr int kCeltFrameSize = 640;
constexpr int kCeltMinBytesPerFrame = 2;
constexpr int kCeltMaxBytesPerFrame = 1275;

struct CeltEncoderState {
  CeltEncoder* encoder;
  CeltMode* mode;
  int32_t sampling_frequency;  // 32000
  int32_t frame_size;          // 640 samples per channel
  int32_t bytes_per_frame;     // 160 until the first initialisation
  int32_t channels;            // what |encoder| was made for
};

struct CeltDecoderState {
  CeltDecoder* decoder[2];  // master; slave (stereo only)
  CeltMode* mode[2];
  int32_t channels;
  int32_t sampling_frequency;
  int32_t frame_size;
};

// 0 and a new instance for 1 or 2 channels in |*inst|; -1 (and null)
// otherwise or when the library cannot make its objects.
int16_t MorvaCelt_CreateEncoder(CeltEncoderState** inst, int16_t channels);
int16_t MorvaCelt_FreeEncoder(CeltEncoderState* inst);

// Sets the bytes per frame from |rate| (bit/s; 640 * rate / 256000) and
// re-initialises the encoder for |channels|, making a new one when the count
// differs. Returns the library's error code: 0, or kCeltBadArg (nothing
// changed) for a rate outside 2..1275 bytes per frame or a channel count
// other than 1 or 2.
int16_t MorvaCelt_EncoderInit(CeltEncoderState* inst, int32_t rate, int16_t channels);

// Encodes 640 samples per channel (interleaved) into bytes-per-frame bytes;
// returns the byte count, or -1.
int16_t MorvaCelt_Encode(CeltEncoderState* inst, const int16_t* speech, uint8_t* encoded);

int16_t MorvaCelt_CreateDecoder(CeltDecoderState** inst, int16_t channels);
int16_t MorvaCelt_FreeDecoder(CeltDecoderState* inst);

// Re-initialise the master and the slave decoder; the library's error code.
int16_t MorvaCelt_DecoderInit(CeltDecoderState* inst);
int16_t MorvaCelt_DecoderInitSlave(CeltDecoderState* inst);

// Decode one frame: 640 samples (the left channel of a stereo stream for the
// master, the right one for the slave) and |speech_type| 1; -1 on failure,
// for a payload over 1275 bytes, without that decoder, or (slave) for a mono
// instance.
int16_t MorvaCelt_Decode(CeltDecoderState* inst, const uint8_t* encoded, int16_t len,
                         int16_t* decoded, int16_t* speech_type);
int16_t MorvaCelt_DecodeSlave(CeltDecoderState* inst, const uint8_t* encoded, int16_t len,
                              int16_t* decoded, int16_t* speech_type);

#endif  // MORVA_AUDIO_CODECS_CELT_CELTINTERFACE_H_
