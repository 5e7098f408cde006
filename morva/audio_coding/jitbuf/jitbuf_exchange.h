// What the two halves of a jitter-buffer instance hand each other every
// 10 ms, as if they ran on separate processors: the signal half's report of
// its state, and the playout controller's answer with the operation, the
// decoder to switch to, a telephone event and the payloads to decode.
#ifndef MORVA_AUDIO_CODING_JITBUF_JITBUF_EXCHANGE_H_
#define MORVA_AUDIO_CODING_JITBUF_JITBUF_EXCHANGE_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/codec_db.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"

struct MorvaJitBuf_Report {
  // Time stamp of the sample after the last one in the speech history.
  uint32_t end_timestamp;
  // Samples of the history not yet played, less the overlap kept for
  // smoothing.
  int16_t samples_left;
  int16_t multiple_description;
  // The mode of the last call with the kJitBufReport* flags.
  int16_t mode;
  // The length of the last decoded frame, in samples.
  int16_t frame_length;
};

// The bit of a payload list length word that marks a redundant payload.
constexpr uint16_t kJitBufRedundantPayload = 0x8000;

struct MorvaJitBuf_Answer {
  // The kJitBufOp* operation with kJitBufFlag* flags.
  uint16_t instruction;
  // From the playout time stamp to the first handed-over payload.
  uint32_t timestamp_jump;
  // With kJitBufFlagDtmf: the event to play and its volume.
  int16_t dtmf_event;
  int16_t dtmf_volume;
  // With kJitBufFlagNewDecoder: the decoder to play on from its restart
  // time stamp, and the comfort-noise decoder (null when none is known).
  MorvaJitBuf_DecoderRecord decoder;
  void* cng_instance;
  // For each payload a length word (bytes, kJitBufRedundantPayload for a
  // redundant copy) and the payload padded to whole words; a zero word ends
  // the list.
  uint16_t payload_list[kJitBufPayloadListWords];
};

struct MorvaJitBuf_SharedMem {
  MorvaJitBuf_Report report;
  MorvaJitBuf_Answer answer;
};

// One payload of an answer's list.
struct MorvaJitBuf_ListedPayload {
  const uint8_t* data;  // starts on a 16-bit word
  int16_t length;       // bytes
  int16_t redundant;
};

// The payloads of |answer|'s list, at most |max| of them into |out|; the
// count. A list that runs past its words ends there.
int MorvaJitBuf_ReadPayloadList(const MorvaJitBuf_Answer* answer, MorvaJitBuf_ListedPayload* out,
                                int max);

#endif  // MORVA_AUDIO_CODING_JITBUF_JITBUF_EXCHANGE_H_
