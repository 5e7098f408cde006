// The grouping of a sender's protectable RTP packets into ULP FEC packets:
// consecutive media packets join the current FEC packet until it cannot
// protect the next one or the caller closes the group; finished FEC packets
// go to the caller's list, and each media packet's FEC list gets a reference
// to the FEC packet that protects it, so that its header copy can be
// rewritten when the header changes at sending time.
#ifndef DEZ_SESSION_DEZFECGROUP_H_
#define DEZ_SESSION_DEZFECGROUP_H_

#include "platform/dez/dezbuffer.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtp.h"
#include "platform/dez/dezulpfec.h"

namespace dez {

struct DezFecGroupState {
  platform::DezUlpFecHolder current;  // empty: no current FEC packet
  const platform::DezAllocator* allocator;
};

DezFecGroupState* DezFecGroupStateConstruct(DezFecGroupState* state,
                                            const platform::DezAllocator* allocator);
// Adds |packet| with |payload| to the current FEC packet, starting a new one
// (and finishing the old) when it cannot protect it; |close| finishes the
// group after it. False without memory: the packet is then not protected
// (a FEC packet finished before the failure stays in |finished|).
bool DezFecGroupAddPacket(DezFecGroupState* state, const platform::DezRtpPacket* packet,
                          const platform::DezDataBuffer* payload, bool close,
                          platform::DezBufferList* packet_fec_list,
                          platform::DezBufferList* finished);
// Drops the state's reference to the current FEC packet and clears it.
void DezFecGroupStateRelease(DezFecGroupState* state);

}  // namespace dez

#endif  // DEZ_SESSION_DEZFECGROUP_H_
