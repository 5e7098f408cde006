// The playout controller: every 10 ms, before the signal half produces
// output, it reads the signal half's report, compares the time stamp that
// playout has reached with the packets waiting and the buffer fill with the
// delay estimator's target, and answers with one operation (normal, merge,
// expand, accelerate, preemptive expand, comfort noise, telephone event or a
// playout-off or fax form) and the payloads to decode. A buffer filled past
// twice the target and kJitBufBurstExcessMs (the packets of a time in which
// this side or the path stood still, arriving at once) drops its oldest
// packets down to the target first; so does one past twice the target while
// the backlog of an outage arrives, and one past the target and
// kJitBufHeldUpMs while that of a time in which this side stood still does.
#ifndef MORVA_AUDIO_CODING_JITBUF_PLAYOUT_CONTROLLER_H_
#define MORVA_AUDIO_CODING_JITBUF_PLAYOUT_CONTROLLER_H_

#include <cstdint>

#include "morva/audio_coding/jitbuf/jitbuf_mcu.h"

// One run over the controller's report and answer (MorvaJitBuf_McuAddressInit):
// 0, or a packet buffer or codec database code, -5009 for a decoder of an
// unsupported frequency, -2001 for a decision it cannot answer, -1 without a
// shared buffer.
int MorvaJitBuf_SignalMcu(MorvaJitBuf_McuInst* mcu);

// How far past twice its target a buffer may be filled before its oldest
// packets are dropped rather than played out sped up.
constexpr int kJitBufBurstExcessMs = 300;
// The packets arriving this long after the first one after an outage (an
// arrival gap above kJitBufLongestPeakMs) are its backlog: past twice the
// target, they are dropped down to it without the excess above.
constexpr int kJitBufOutageBacklogMs = 250;
// An arrival gap longer than the playout calls of its time by this much
// tells that this side stood still (the process was held up, its device
// went on and played the periods it missed as silence): the packets that
// waited meanwhile are an outage's backlog too, however short the gap.
constexpr int kJitBufHeldUpMs = 60;

// The decision (kJitBufDecision*) for playout at |playout_timestamp| with the
// packet at |available_timestamp| waiting (unless |no_packet|), |buffered|
// 8 kHz samples in the buffer and the history, the signal half's
// |previous_mode|, and the playout mode. It runs the level filter and may
// move the generated samples on.
int MorvaJitBuf_BufstatsDecision(MorvaJitBuf_PlayoutStats* stats, int packet_size,
                                 int32_t buffered, uint32_t playout_timestamp,
                                 uint32_t available_timestamp, int no_packet, int cng_packet,
                                 int previous_mode, int playout_mode, int samples_per_call,
                                 int32_t expand_counter, int fs_mult, int event_pending);

#endif  // MORVA_AUDIO_CODING_JITBUF_PLAYOUT_CONTROLLER_H_
