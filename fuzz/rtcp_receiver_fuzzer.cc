// Compound RTCP packets from a peer into the RTCP receiver, with the
// callbacks they trigger and the TMMBR bounding set they feed.

#include <cstddef>
#include <cstdint>

#include "morva/rtp_rtcp/rtcpreceiver.h"
#include "morva/rtp_rtcp/rtptestclock.h"

namespace {

class FuzzRtcpModule : public morva::RtcpReceiverModule {
 public:
  uint32_t SendTimeOfSendReport(uint32_t lastSr) override { return lastSr; }
  void OnRequestSendReport() override {}
  void OnReceivedNACK(uint16_t count, const uint16_t*) override {
    if (count > 256) __builtin_trap();
  }
  void SetTMMBN(const morva::TmmbrSet*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morva::RtpTestClock clock;
  FuzzRtcpModule module;
  morva::RTCPReceiver receiver(0, &clock, &module);
  receiver.SetSSRC(0x0B0B0B0B);
  receiver.SetRemoteSSRC(0x0A0A0A0A);
  // The same bytes twice, 30 s apart, so that expiry runs too.
  for (int round = 0; round < 2; ++round) {
    morva::RtcpReader reader(data, size, true);
    if (!reader.IsValid()) return 0;
    morva::RtcpPacketInfo info;
    receiver.IncomingRTCPPacket(info, reader);
    if (info.nackList.size() > 256) __builtin_trap();
    receiver.TriggerCallbacksFromRTCPPacket(info);
    receiver.UpdateTMMBR();
    bool owner = false;
    morva::TmmbrSet set;
    receiver.BoundingSet(owner, &set);
    clock.nowMs += 30000;
    receiver.UpdateRTCPReceiveInformationTimers();
  }
  return 0;
}
