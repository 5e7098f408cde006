/*
 * Casts the untyped state pointer to the codec's own type and forwards the call, passing the
 * codec's return value back unchanged. The casts are unchecked, so a function has to be registered
 * together with a state of its own codec. G.711 and iLBC go through AcmDecodeWords, which sorts
 * out alignment; L16 and G.722 take bytes and screen out empty payloads here; iSAC, Speex and CELT
 * receive payload and length as they come. No function keeps data of its own, so whatever must
 * last from packet to packet lives behind the state pointer.
 */
#include "morva/audio_coding/acmjitbufdecoders.h"

#include <cstring>

#include "morva/audio_codecs/celt/celtinterface.h"
#include "morva/audio_codecs/g711/g711.h"
#include "morva/audio_codecs/g711/pcm16b.h"
#include "morva/audio_codecs/g722/g722.h"
#include "morva/audio_codecs/ilbc/ilbc.h"
#include "morva/audio_codecs/isac/isac.h"
#include "morva/audio_codecs/speex/speexinterface.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

namespace morva {

namespace {

using AcmWordDecoder = int16_t (*)(void* state, const int16_t* encoded, int16_t length, int16_t* decoded,
                                   int16_t* speech_type);

// Hands |payload| to a decoder that reads its bytes as 16-bit words: in
// place when it is word aligned, from a copy otherwise.
int16_t AcmDecodeWords(AcmWordDecoder decoder, void* state, const uint8_t* payload, int16_t length,
                       int16_t* decoded, int16_t* speech_type) {
  *speech_type = 1;
  // This has to come before the copy below: a negative length cast to size_t would make memcpy run
  // far past both buffers. The speech type is already 1 by now, so the caller reads a defined
  // value even when no samples come out.
  if (payload == nullptr || length <= 0) return 0;
  // Reading int16_t through an odd address is undefined and traps on some processors, so only an
  // aligned payload is handed on directly.
  if (reinterpret_cast<uintptr_t>(payload) % alignof(int16_t) == 0) {
    return decoder(state, reinterpret_cast<const int16_t*>(payload), length, decoded, speech_type);
  }
  // The stack copy has a fixed size, so a longer unaligned payload is refused. The aligned path
  // copies nothing and has no such limit.
  if (length > kJitBufMaxPayloadBytes) return -1;
  // Rounding up leaves room for an odd byte: a limit of 5 bytes would need (5 + 1) / 2 = 3 words.
  int16_t words[(kJitBufMaxPayloadBytes + 1) / 2];
  // A plain byte copy keeps the memory order, so the decoder sees the same words as in the aligned
  // case. The length handed on stays in bytes.
  std::memcpy(words, payload, static_cast<size_t>(length));
  return decoder(state, words, length, decoded, speech_type);
}

// Gives the iLBC decoder the exact signature of AcmWordDecoder. Casting the function pointer
// instead would make the call undefined, as the state parameter has another type.
int16_t AcmDecodeIlbcWords(void* state, const int16_t* encoded, int16_t length, int16_t* decoded,
                           int16_t* speech_type) {
  return MorvaIlbcfix_Decode(static_cast<IlbcDecoderState*>(state), encoded, length, decoded, speech_type);
}

}  // namespace

// The G.711 decoders already have the AcmWordDecoder shape and need no wrapper. ACMPCMU::CodecDef
// registers this function without setting a state.
int16_t AcmJitBufDecodePcmu(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                            int16_t* speech_type) {
  return AcmDecodeWords(MorvaG711_DecodeMuLaw, state, payload, length, decoded, speech_type);
}

int16_t AcmJitBufDecodePcma(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                            int16_t* speech_type) {
  return AcmDecodeWords(MorvaG711_DecodeALaw, state, payload, length, decoded, speech_type);
}

// Serves all L16 rates, mono and stereo; the rate shows only in the decoder type that
// ACMPCM16B::CodecDef picks. The payload stays a byte pointer throughout, so no alignment step is
// needed.
int16_t AcmJitBufDecodeL16(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                           int16_t* speech_type) {
  *speech_type = 1;
  if (payload == nullptr || length <= 0) return 0;
  return MorvaPcm16b_Decode(state, payload, length, decoded, speech_type);
}

int16_t AcmJitBufDecodeG722(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                            int16_t* speech_type) {
  *speech_type = 1;
  if (payload == nullptr || length <= 0) return 0;
  return MorvaG722_Decode(static_cast<G722State*>(state), payload, length, decoded, speech_type);
}

int16_t AcmJitBufInitG722(void* state) { return MorvaG722_InitState(static_cast<G722State*>(state)); }

int16_t AcmJitBufDecodeIlbc(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                            int16_t* speech_type) {
  return AcmDecodeWords(AcmDecodeIlbcWords, state, payload, length, decoded, speech_type);
}

// There is no payload, so the output can depend only on the state and the frame count. Pass the
// same state that AcmJitBufDecodeIlbc has been using for the stream.
int16_t AcmJitBufConcealIlbc(void* state, int16_t* decoded, int16_t frames) {
  return MorvaIlbcfix_LossReset(static_cast<IlbcDecoderState*>(state), decoded, frames);
}

// iLBC has 20 ms blocks of 38 bytes and 30 ms blocks of 50 bytes; this starts the decoder for the
// longer ones.
int16_t AcmJitBufInitIlbc30Ms(void* state) {
  return MorvaIlbcfix_DecoderInitFor30Ms(static_cast<IlbcDecoderState*>(state));
}

int16_t AcmJitBufDecodeIsac(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                            int16_t* speech_type) {
  return MorvaIsac_Decode(static_cast<IsacInstance*>(state), payload, length, decoded, speech_type);
}

int16_t AcmJitBufDecodeIsacRedundant(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                                     int16_t* speech_type) {
  return MorvaIsac_DecodeRedundant(static_cast<IsacInstance*>(state), payload, length, decoded, speech_type);
}

int16_t AcmJitBufInitIsac(void* state) { return MorvaIsac_DecoderInit(static_cast<IsacInstance*>(state)); }

// Takes packet timing and yields no audio. Both timestamps are uint32_t, so swapping send and
// arrival would compile without a warning; keep the order.
int16_t AcmJitBufUpdateIsacBandwidth(void* state, const uint8_t* payload, int32_t length, uint16_t sequence,
                                     uint32_t send_timestamp, uint32_t arrival_timestamp) {
  return MorvaIsac_UpdateBwEstimate(static_cast<IsacInstance*>(state), payload, length, sequence, send_timestamp,
                                    arrival_timestamp);
}

int16_t AcmJitBufIsacErrorCode(void* state) { return MorvaIsac_GetErrorCode(static_cast<IsacInstance*>(state)); }

int16_t AcmJitBufDecodeSpeex(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                             int16_t* speech_type) {
  return MorvaSpeex_Decode(static_cast<SpeexDecoderState*>(state), payload, length, decoded, speech_type);
}

int16_t AcmJitBufConcealSpeex(void* state, int16_t* decoded, int16_t frames) {
  return MorvaSpeex_DecodePlc(static_cast<SpeexDecoderState*>(state), decoded, frames);
}

int16_t AcmJitBufInitSpeex(void* state) { return MorvaSpeex_DecoderInit(static_cast<SpeexDecoderState*>(state)); }

int16_t AcmJitBufDecodeCelt(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                            int16_t* speech_type) {
  return MorvaCelt_Decode(static_cast<CeltDecoderState*>(state), payload, length, decoded, speech_type);
}

// Master and slave share one state type, so the compiler cannot tell them apart. A state used here
// belongs with AcmJitBufInitCeltSlave, not AcmJitBufInitCelt.
int16_t AcmJitBufDecodeCeltSlave(void* state, const uint8_t* payload, int16_t length, int16_t* decoded,
                                 int16_t* speech_type) {
  return MorvaCelt_DecodeSlave(static_cast<CeltDecoderState*>(state), payload, length, decoded, speech_type);
}

int16_t AcmJitBufInitCelt(void* state) { return MorvaCelt_DecoderInit(static_cast<CeltDecoderState*>(state)); }

int16_t AcmJitBufInitCeltSlave(void* state) {
  return MorvaCelt_DecoderInitSlave(static_cast<CeltDecoderState*>(state));
}

}  // namespace morva
