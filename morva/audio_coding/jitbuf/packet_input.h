// Packet input: one received RTP payload (its header already read into the
// packet record) filed into the controller half. It detects a new stream,
// keeps the reception statistics, unpacks RFC 2198 redundancy, converts
// time stamps for decoders whose RTP clock differs from their sample clock,
// sends telephone events to the event buffer, comfort noise and speech to
// the packet buffer (speech cut into packets), lets the decoder update its
// bandwidth estimate and feeds the delay estimator.
#ifndef MORVA_AUDIO_CODING_JITBUF_PACKET_INPUT_H_
#define MORVA_AUDIO_CODING_JITBUF_PACKET_INPUT_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/jitbuf_mcu.h"
#include "morva/audio_coding/jitbuf/packet_buffer.h"

// Files |packet|, which arrived at |arrival| (in samples). 0, or a negative
// code: -5004 for a payload type no decoder has (after the new-stream check
// and the reception statistics), -3001, -40xx, other -50xx, -6002 or -7002;
// packets this call already buffered stay.
int MorvaJitBuf_RecInInternal(MorvaJitBuf_McuInst* mcu, const MorvaJitBuf_Packet* packet,
                              uint32_t arrival);

// Splits the RFC 2198 payload of packets[0] into its primary (packets[0])
// and, when |count| allows, its latest redundant block (packets[1], time
// stamp the primary's less the block's offset); |produced| is the number of
// packets made, the others get payload type -1 and length 0. The block
// headers are walked while their top bit is set, each checked against the
// payload's length. 0, or -7002 (nothing changed) for an empty payload, a
// header past the end or blocks longer than the payload.
int MorvaJitBuf_RedundancySplit(MorvaJitBuf_Packet* packets, int count, int* produced);

// RTP time stamp -> the decoder's sample clock (doubled in scaling mode 1),
// relative to the last pair of time stamps seen.
uint32_t MorvaJitBuf_ScaleTimestampExternalToInternal(const MorvaJitBuf_McuInst* mcu,
                                                      uint32_t rtp_timestamp);
// And back.
uint32_t MorvaJitBuf_ScaleTimestampInternalToExternal(const MorvaJitBuf_McuInst* mcu,
                                                      uint32_t internal_timestamp);

#endif  // MORVA_AUDIO_CODING_JITBUF_PACKET_INPUT_H_
