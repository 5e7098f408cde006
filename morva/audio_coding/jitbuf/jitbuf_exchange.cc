/*
 * Walks an answer's list of length-prefixed payloads and returns pointers into it, not copies, so
 * the entries hold only while that list is unchanged.
 */
#include "morva/audio_coding/jitbuf/jitbuf_exchange.h"

int MorvaJitBuf_ReadPayloadList(const MorvaJitBuf_Answer* answer, MorvaJitBuf_ListedPayload* out,
                                int max) {
  int count = 0;
  int at = 0;
  while (count < max && at < kJitBufPayloadListWords) {
    const uint16_t word = answer->payload_list[at];
    const int length = word & ~kJitBufRedundantPayload;
    if (length == 0) break;
    // Odd lengths round up: 5 bytes take 3 words, putting the next length word 4 further on.
    const int words = (length + 1) / 2;
    if (at + 1 + words > kJitBufPayloadListWords) break;
    out[count].data = reinterpret_cast<const uint8_t*>(&answer->payload_list[at + 1]);
    out[count].length = static_cast<int16_t>(length);
    out[count].redundant = (word & kJitBufRedundantPayload) ? 1 : 0;
    ++count;
    at += 1 + words;
  }
  return count;
}
