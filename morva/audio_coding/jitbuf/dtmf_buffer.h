// The telephone-event buffer (RFC 2833/4733 payloads, decoder type 18): the
// packet input files each event here when event playout is on, and every
// 10 ms the playout controller asks whether one is due.
#ifndef MORVA_AUDIO_CODING_JITBUF_DTMF_BUFFER_H_
#define MORVA_AUDIO_CODING_JITBUF_DTMF_BUFFER_H_

#include <cstdint>

constexpr int kJitBufDtmfEntries = 4;

struct MorvaJitBuf_DtmfBuffer {
  int16_t max_extension;  // samples an event may play past an end that never came
  int16_t overrun;        // samples played past the current event's end
  int16_t event[kJitBufDtmfEntries];  // -1 = free
  int16_t volume[kJitBufDtmfEntries];
  int16_t ended[kJitBufDtmfEntries];
  uint32_t start_timestamp[kJitBufDtmfEntries];
  uint32_t end_timestamp[kJitBufDtmfEntries];
  int16_t events;
  int16_t frame_length;  // 10 ms of samples
};

// Empties the buffer for |frequency| (8000, 16000, 32000 or 48000) with a
// maximum extension of |max_extension| samples: 0, or -6001 for another
// frequency or a negative extension.
int MorvaJitBuf_DtmfDecoderInit(MorvaJitBuf_DtmfBuffer* buffer, int frequency, int max_extension);

// Files one event payload of exactly 4 bytes (event, end bit and volume,
// 16-bit duration) starting at |timestamp|: 0, or -6002 for another length.
// Events above 15 or volumes above 36 are ignored (0).
int MorvaJitBuf_DtmfInsertEvent(MorvaJitBuf_DtmfBuffer* buffer, const uint8_t* payload,
                                int length, uint32_t timestamp);

// The event due at the frame starting at |timestamp|: the samples to play
// (one frame) with its number and volume, or 0 when none is due. The frame
// in which an event ends is its last when its end was announced or another
// event waits (and such an event that ended before the frame plays no more);
// one whose end never came plays on, but never more than the maximum
// extension past its last known end.
int MorvaJitBuf_DtmfDecode(MorvaJitBuf_DtmfBuffer* buffer, int16_t* event, int16_t* volume,
                           uint32_t timestamp);

// Drops the first event; the others move up.
void MorvaJitBuf_DtmfRemoveEvent(MorvaJitBuf_DtmfBuffer* buffer);

#endif  // MORVA_AUDIO_CODING_JITBUF_DTMF_BUFFER_H_
