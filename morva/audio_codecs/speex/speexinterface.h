// Speex speech coding behind plain functions in the style of the other codec
// cores: narrowband (8000 Hz, 160-sample frames), wideband (16000 Hz, 320)
// and ultra-wideband (32000 Hz, 640) instances over the Speex library.
#ifndef MORVA_AUDIO_CODECS_SPEEX_SPEEXINTERFACE_H_
#define MORVA_AUDIO_CODECS_SPEEX_SPEEXINTERFACE_H_

#include <speex/speex_bits.h>

#include <cstdint>

// Longest payload a decoder takes, and most bytes GetBitstream writes.
constexpr int kSpeexMaxPayloadBytes = 2800;
constexpr int kSpeexMaxBitstreamBytes = 2801;

struct SpeexEncoderState {
  void* encoder;    // the library's encoder
  SpeexBits bits;   // pending frames of the packet being built (owned)
};

struct SpeexDecoderState {
  void* decoder;             // the library's decoder
  int32_t sampling_frequency;
  int16_t inband_id;         // last in-band message: its identifier
  uint16_t inband_data[4];   // and up to 64 bits, most significant first
  int16_t inband_received;   // 1 once an in-band message came
};

// 0 and a new encoder in |*inst|; -1 (and null) for a frequency other than
// 8000, 16000 or 32000 or when the library cannot make its objects.
int16_t MorvaSpeex_CreateEncoder(SpeexEncoderState** inst, int32_t fs);
int16_t MorvaSpeex_FreeEncoder(SpeexEncoderState* inst);

// Sets complexity, variable bit rate and voice-activity detection (with
// discontinuous transmission following it) and empties the bit buffer. 0, or
// -1 when the library refuses the rate-control requests.
int16_t MorvaSpeex_EncoderInit(SpeexEncoderState* inst, int16_t vbr, int16_t complexity,
                               int16_t vad);

// Encodes one library frame (160, 320 or 640 samples) at |rate| bit/s into
// the bit buffer: 1 when the frame was added, 0 when it was a silence frame
// of discontinuous transmission and was dropped (the buffer as it was),
// -1 on failure (the buffer emptied).
int16_t MorvaSpeex_Encode(SpeexEncoderState* inst, const int16_t* speech, int32_t rate);

// Writes the pending frames, padded to whole bytes, to |encoded| (room for
// kSpeexMaxBitstreamBytes) and empties the bit buffer; returns the byte count.
int16_t MorvaSpeex_GetBitstream(SpeexEncoderState* inst, uint8_t* encoded);

// As CreateEncoder; |enhancement| switches the decoder's perceptual
// enhancement.
int16_t MorvaSpeex_CreateDecoder(SpeexDecoderState** inst, int32_t fs, int16_t enhancement);
int16_t MorvaSpeex_FreeDecoder(SpeexDecoderState* inst);

// Resets the library decoder and forgets any in-band message: 0, or -1.
int16_t MorvaSpeex_DecoderInit(SpeexDecoderState* inst);

// Decodes a payload of up to three frames of the instance's band into
// |decoded| (room for 3 frames); an empty payload gives one frame of loss
// concealment. Returns the samples written, or -1 for a payload over
// kSpeexMaxPayloadBytes, a fourth frame, a frame of another band, an unknown
// frame code or a frame the library cannot decode. |speech_type| is 1 for
// speech, 2 for concealment or a silence frame.
int16_t MorvaSpeex_Decode(SpeexDecoderState* inst, const uint8_t* encoded, int16_t len,
                          int16_t* decoded, int16_t* speech_type);

// |frames| frames of loss concealment back to back; returns the samples
// (0 for no frames, -1 when they would not fit a 16-bit count).
int16_t MorvaSpeex_DecodePlc(SpeexDecoderState* inst, int16_t* decoded, int16_t frames);

// Looks at the next frame in |bits| without moving the reader: its
// narrowband sub-mode (0..8) when its layers fit |fs|, the 4-bit code itself
// when it is above 8, or -1 when the frame belongs to another band or is cut
// short.
int16_t MorvaSpeex_PeekFrameMode(const SpeexBits* bits, int32_t fs);

// Reads one in-band message (layer bit, code 14, 4-bit identifier and its
// payload) from |bits| into |data| and |id|.
void MorvaSpeex_ReadInbandMessage(uint16_t* data, int16_t* id, SpeexBits* bits);

#endif  // MORVA_AUDIO_CODECS_SPEEX_SPEEXINTERFACE_H_
