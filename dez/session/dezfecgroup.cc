/*
 * Gathers media packets into a shared FEC packet and hands it over once the group ends. The state
 * holds one reference to the current FEC packet; an add first replaces that packet if it cannot
 * take the next sequence number, then feeds it the media packet, references it in that packet's
 * own list and, with close set, moves it to the finished list. Construct the state before adding
 * and release it last: a group still open at release does not reach the finished list.
 */
#include "dez/session/dezfecgroup.h"

namespace dez {

using platform::DezBufferList;
using platform::DezUlpFecHolder;

namespace {

// Moves the current FEC packet to |finished|; false (the state unchanged)
// without memory.
bool DezFecGroupFinish(DezFecGroupState* state, DezBufferList* finished) {
  // Before the first packet and after a close there is nothing to hand over, which counts as
  // success.
  if (state->current.counts == nullptr) return true;
  if (!platform::DezBufferListInsert(finished, &state->current)) return false;
  platform::DezUlpFecHolderRelease(&state->current);
  return true;
}

}  // namespace

DezFecGroupState* DezFecGroupStateConstruct(DezFecGroupState* state,
                                            const platform::DezAllocator* allocator) {
  state->current = DezUlpFecHolder{};
  state->allocator = allocator;
  return state;
}

bool DezFecGroupAddPacket(DezFecGroupState* state, const platform::DezRtpPacket* packet,
                          const platform::DezDataBuffer* payload, bool close,
                          DezBufferList* packet_fec_list, DezBufferList* finished) {
  if (packet == nullptr || payload == nullptr || finished == nullptr) return false;
  const bool fits = state->current.counts != nullptr &&
                    platform::DezUlpFecPacketCanProtect(state->current.packet, packet->sequence);
  if (!fits) {
    platform::DezUlpFecPacket* fec = platform::DezUlpFecPacketCreate(state->allocator);
    DezUlpFecHolder holder;
    if (fec == nullptr) return false;
    if (!platform::DezUlpFecPacketHolderConstruct(&holder, fec, platform::DezUlpFecPacketFree,
                                                  state->allocator)) {
      platform::DezUlpFecPacketFree(fec, state->allocator);
      return false;
    }
    // The new holder is complete before the old group is finished, so running out of memory up to
    // here leaves the current group open and unchanged.
    if (!DezFecGroupFinish(state, finished)) {
      platform::DezUlpFecHolderRelease(&holder);
      return false;
    }
    state->current = holder;
  }
  if (!platform::DezUlpFecPacketAddMediaPacket(state->current.packet, packet, payload)) {
    return false;
  }
  if (packet_fec_list != nullptr &&
      !platform::DezBufferListInsert(packet_fec_list, &state->current)) {
    return false;
  }
  return !close || DezFecGroupFinish(state, finished);
}

void DezFecGroupStateRelease(DezFecGroupState* state) {
  platform::DezUlpFecHolderRelease(&state->current);
  state->allocator = nullptr;
}

}  // namespace dez
