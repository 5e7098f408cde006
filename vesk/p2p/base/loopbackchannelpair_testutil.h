// Test and demo support: two channels of one process wired to each other:
// each one's candidates go to the other, requests for signalling are
// granted at once, received packets are counted, and the first role
// conflict makes the side told of it reverse its role.

#ifndef VESK_P2P_BASE_LOOPBACKCHANNELPAIR_TESTUTIL_H_
#define VESK_P2P_BASE_LOOPBACKCHANNELPAIR_TESTUTIL_H_

#include <cstdint>
#include <memory>

#include "vesk/base/signals.h"
#include "vesk/p2p/base/p2ptransportchannel.h"

namespace p2p {

class LoopbackChannelPair : public sig::has_slots<> {
 public:
  explicit LoopbackChannelPair(PortAllocator* allocator)
      : allocator_(allocator), allocator2_(allocator) {}
  // Each side gathering through an allocator of its own.
  LoopbackChannelPair(PortAllocator* allocator1, PortAllocator* allocator2)
      : allocator_(allocator1), allocator2_(allocator2) {}

  // New channels with the given check mode and roles, connected.
  void Start(IceProtocolType protocol, TransportRole role1,
             TransportRole role2) {
    side1_ =
        std::make_unique<P2PTransportChannel>("demo", 1, nullptr, allocator_);
    side2_ =
        std::make_unique<P2PTransportChannel>("demo", 1, nullptr, allocator2_);
    received1_ = received2_ = conflicts_ = reversed_side_ = 0;
    side1_->SignalCandidateReady.connect(this,
                                         &LoopbackChannelPair::OnCandidate1);
    side2_->SignalCandidateReady.connect(this,
                                         &LoopbackChannelPair::OnCandidate2);
    side1_->SignalReadPacket.connect(this, &LoopbackChannelPair::OnData1);
    side2_->SignalReadPacket.connect(this, &LoopbackChannelPair::OnData2);
    uint64_t tiebreaker = 0x1000;
    for (P2PTransportChannel* ch : {side1_.get(), side2_.get()}) {
      ch->SignalRequestSignaling.connect(this, &LoopbackChannelPair::OnRequest);
      ch->SignalRoleConflict.connect(this, &LoopbackChannelPair::OnConflict);
      ch->SetIceProtocolType(protocol);
      ch->SetTiebreaker(tiebreaker++);
    }
    side1_->SetRole(role1);
    side2_->SetRole(role2);
    side1_->Connect();
    side2_->Connect();
  }
  void Stop() {
    side1_.reset();
    side2_.reset();
  }

  P2PTransportChannel* side1() const { return side1_.get(); }
  P2PTransportChannel* side2() const { return side2_.get(); }
  bool writable() const { return side1_->writable() && side2_->writable(); }
  bool readable() const { return side1_->readable() && side2_->readable(); }
  // Packets each side received.
  int received1() const { return received1_; }
  int received2() const { return received2_; }
  int conflicts() const { return conflicts_; }
  // 0 while no side reversed its role, else 1 or 2.
  int reversed_side() const { return reversed_side_; }

 private:
  void OnCandidate1(TransportChannelImpl*, const Candidate& c) {
    side2_->OnCandidate(c);
  }
  void OnCandidate2(TransportChannelImpl*, const Candidate& c) {
    side1_->OnCandidate(c);
  }
  void OnRequest(TransportChannelImpl* ch) { ch->OnSignalingReady(); }
  void OnData1(TransportChannel*, const char*, size_t, int) { ++received1_; }
  void OnData2(TransportChannel*, const char*, size_t, int) { ++received2_; }
  void OnConflict(TransportChannelImpl* ch) {
    ++conflicts_;
    if (reversed_side_ != 0) return;
    auto* channel = static_cast<P2PTransportChannel*>(ch);
    reversed_side_ = channel == side1_.get() ? 1 : 2;
    channel->SetRole(channel->role() == ROLE_CONTROLLING ? ROLE_CONTROLLED
                                                         : ROLE_CONTROLLING);
  }

  PortAllocator* allocator_;
  PortAllocator* allocator2_;
  std::unique_ptr<P2PTransportChannel> side1_;
  std::unique_ptr<P2PTransportChannel> side2_;
  int received1_ = 0;
  int received2_ = 0;
  int conflicts_ = 0;
  int reversed_side_ = 0;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_LOOPBACKCHANNELPAIR_TESTUTIL_H_
