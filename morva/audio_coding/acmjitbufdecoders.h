// The landed codecs' decoders in the form the jitter buffer calls them
// (MorvaJitBuf_DecodeFunction and its kin, over an untyped state): the
// codec objects hand these to the jitter buffer, and so do the tools and
// tests that play real codecs through it. Payloads come as bytes; those of
// the word-based codecs (G.711, iLBC) are read as 16-bit words in place
// when they start on a word boundary, as the jitter buffer hands them, and
// from a copy otherwise. A null or empty payload decodes to nothing.
#ifndef MORVA_AUDIO_CODING_ACMJITBUFDECODERS_H_
#define MORVA_AUDIO_CODING_ACMJITBUFDECODERS_H_

#include <cstdint>

namespace morva {

int16_t AcmJitBufDecodePcmu(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                            int16_t* speech_type);
int16_t AcmJitBufDecodePcma(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                            int16_t* speech_type);
int16_t AcmJitBufDecodeL16(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                           int16_t* speech_type);

// G.722: |state| is a G722State.
int16_t AcmJitBufDecodeG722(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                            int16_t* speech_type);
int16_t AcmJitBufInitG722(void* state);

// iLBC: |state| is an IlbcDecoderState.
int16_t AcmJitBufDecodeIlbc(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                            int16_t* speech_type);
int16_t AcmJitBufConcealIlbc(void* state, int16_t* decoded, int16_t frames);
int16_t AcmJitBufInitIlbc30Ms(void* state);

// iSAC: |state| is an IsacInstance.
int16_t AcmJitBufDecodeIsac(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                            int16_t* speech_type);
int16_t AcmJitBufDecodeIsacRedundant(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                                     int16_t* speech_type);
int16_t AcmJitBufInitIsac(void* state);
int16_t AcmJitBufUpdateIsacBandwidth(void* state, const uint8_t* payload, int32_t length, uint16_t sequence,
                                     uint32_t send_timestamp, uint32_t arrival_timestamp);
int16_t AcmJitBufIsacErrorCode(void* state);

// Speex: |state| is a SpeexDecoderState.
int16_t AcmJitBufDecodeSpeex(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                             int16_t* speech_type);
int16_t AcmJitBufConcealSpeex(void* state, int16_t* decoded, int16_t frames);
int16_t AcmJitBufInitSpeex(void* state);

// CELT: |state| is a CeltDecoderState; the master decodes the mono frame or
// the left channel, the slave the right channel.
int16_t AcmJitBufDecodeCelt(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                            int16_t* speech_type);
int16_t AcmJitBufDecodeCeltSlave(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                                 int16_t* speech_type);
int16_t AcmJitBufInitCelt(void* state);
int16_t AcmJitBufInitCeltSlave(void* state);

}  // namespace morva

#endif  // MORVA_AUDIO_CODING_ACMJITBUFDECODERS_H_
