/*
 * Puts both coding modules and both ends of the RTP path on one process thread, then starts packet
 * delivery and a thread that decodes until told to end. Stop takes this down again, joining the
 * decoding thread first, so that no Decode call is under way while the modules are deregistered.
 */
#include "demo/video/vcmloop/vcmloop_run.h"

#include <vector>

#include "morva/rtp_rtcp/rtcpreceiver.h"

VcmLoopRun::VcmLoopRun(morva::VideoCodingModule* sender,
                       morva::VideoCodingModule* receiver,
                       morva::vcmtest::VCMRtpPath* path)
    : sender_(sender),
      receiver_(receiver),
      path_(path),
      process_(morva::ProcessThread::CreateProcessThread()) {
  process_->RegisterModule(sender_);
  process_->RegisterModule(receiver_);
  process_->RegisterModule(&path_->Sender());
  process_->RegisterModule(&path_->Receiver());
  process_->Start();
  path_->StartDelivery();
  decoder_ = std::thread([this] {
    while (decoding_) receiver_->Decode(50);
  });
}

VcmLoopRun::~VcmLoopRun() { Stop(); }

// A second call returns at once, so the destructor may follow an explicit Stop.
void VcmLoopRun::Stop() {
  if (!running_) return;
  running_ = false;
  decoding_ = false;
  decoder_.join();
  process_->Stop();
  process_->DeRegisterModule(sender_);
  process_->DeRegisterModule(receiver_);
  process_->DeRegisterModule(&path_->Sender());
  process_->DeRegisterModule(&path_->Receiver());
  path_->StopDelivery();
}

void VcmLoopChannelReport(morva::RtpRtcp& sender, uint8_t* fractionLost,
                          uint32_t* rttMs) {
  std::vector<morva::RtcpReportBlockInfo> blocks;
  *fractionLost = 0;
  if (sender.RemoteRTCPStat(&blocks) == 0 && !blocks.empty()) {
    *fractionLost = blocks[0].block.fractionLost;
    // A report with an average of 0 also leaves the caller's value alone.
    if (blocks[0].avgRtt > 0) *rttMs = blocks[0].avgRtt;
  }
}
