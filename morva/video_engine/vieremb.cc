/*
 * Keeps the latest bandwidth estimate of each remote SSRC and periodically hands their sum to one
 * RTP module as REMB data. Estimates arrive through UpdateBitrateEstimate, while Process, driven
 * by the process thread or called directly, drops stale ones, adds up the rest and picks the
 * module. Both sides share the map and the time of the last run under one lock; a marked drop
 * moves that time back so that the next Process call does not wait.
 */
#include "morva/video_engine/vieremb.h"

#include <algorithm>
#include <vector>

#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/system/processthread.h"
#include "morva/system/ticktime.h"
#include "morva/system/trace.h"

namespace morva {

namespace {
// Both times are in milliseconds.
constexpr int64_t kViERembInterval = 1000;
constexpr int64_t kViERembTimeout = 2000;
// At most this many SSRCs fit the one-byte count of a REMB. The list is cut
// there, where every SSRC could be listed: a longer list would wrap the
// count in the message, and the peer would read a wrong list.
constexpr size_t kViERembMaxSsrcs = 255;
}  // namespace

// Registration comes last, when the lock and the start time are ready for calls from the thread.
// Counting from now holds the first REMB back for a full interval.
VieRemb::VieRemb(ProcessThread* processThread)
    : processThread_(processThread),
      listCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      lastRembTime_(TickTime::Now()) {
  if (processThread_)
    processThread_->RegisterModule(this);
}

VieRemb::~VieRemb() {
  if (processThread_)
    processThread_->DeRegisterModule(this);
}

void VieRemb::AddReceiveChannel(RtpRtcp* rtpRtcp) {
  Trace::Add(kTraceStateInfo, kTraceVideo, -1,
             "VieRemb::AddReceiveChannel(%p)", static_cast<void*>(rtpRtcp));
  CriticalSectionScoped cs(listCritsect_.get());
  if (std::find(receiveModules_.begin(), receiveModules_.end(), rtpRtcp) !=
      receiveModules_.end())
    return;
  Trace::Add(kTraceDebugInfo, kTraceVideo, -1, "AddRembChannel");
  receiveModules_.push_back(rtpRtcp);
}

void VieRemb::RemoveReceiveChannel(RtpRtcp* rtpRtcp) {
  Trace::Add(kTraceStateInfo, kTraceVideo, -1,
             "VieRemb::RemoveReceiveChannel(%p)", static_cast<void*>(rtpRtcp));
  CriticalSectionScoped cs(listCritsect_.get());
  // The module is asked for its SSRC here, so it must still be alive. Erasing the estimate takes
  // the stream out of the total at once instead of after the timeout.
  const uint32_t ssrc = rtpRtcp->RemoteSSRC();
  receiveModules_.remove(rtpRtcp);
  updateTimeBitrates_.erase(ssrc);
}

void VieRemb::AddRembSender(RtpRtcp* rtpRtcp) {
  Trace::Add(kTraceStateInfo, kTraceVideo, -1, "VieRemb::AddRembSender(%p)",
             static_cast<void*>(rtpRtcp));
  CriticalSectionScoped cs(listCritsect_.get());
  if (std::find(rembModules_.begin(), rembModules_.end(), rtpRtcp) ==
      rembModules_.end())
    rembModules_.push_back(rtpRtcp);
}

void VieRemb::RemoveRembSender(RtpRtcp* rtpRtcp) {
  Trace::Add(kTraceStateInfo, kTraceVideo, -1, "VieRemb::RemoveRembSender(%p)",
             static_cast<void*>(rtpRtcp));
  CriticalSectionScoped cs(listCritsect_.get());
  rembModules_.remove(rtpRtcp);
}

void VieRemb::OnReceiveBitrateChanged(uint32_t ssrc, uint32_t bitrate) {
  UpdateBitrateEstimate(ssrc, bitrate);
}

void VieRemb::UpdateBitrateEstimate(uint32_t ssrc, uint32_t bitrate) {
  Trace::Add(kTraceStream, kTraceVideo, -1,
             "VieRemb::UpdateBitrateEstimate(ssrc: %u, bitrate: %u)", ssrc,
             bitrate);
  CriticalSectionScoped cs(listCritsect_.get());
  const int64_t now = TickTime::Now();
  auto it = updateTimeBitrates_.find(ssrc);
  // A new SSRC starts with its own bitrate as the old value, so its arrival never counts as a
  // drop.
  if (it == updateTimeBitrates_.end())
    it = updateTimeBitrates_.emplace(ssrc, std::make_pair(now, bitrate)).first;
  const int64_t old = it->second.second;
  const int64_t last = lastSendBitrate_;
  // Replaces this stream's old share in the last total and compares with 97 % of it. With a last
  // total of 1000000, a stream going from 1000000 to 960000 falls below 970000 and makes the REMB
  // due now; going to 980000 does not.
  if (last + static_cast<int64_t>(bitrate) - old < last * 97 / 100)
    lastRembTime_ = now - kViERembInterval;
  it->second = std::make_pair(now, bitrate);
}

int32_t VieRemb::ChangeUniqueId(const int32_t /*id*/) { return 0; }

// Zero or negative once a run is due.
int32_t VieRemb::TimeUntilNextProcess() {
  CriticalSectionScoped cs(listCritsect_.get());
  return static_cast<int32_t>(lastRembTime_ + kViERembInterval -
                              TickTime::Now());
}

int32_t VieRemb::Process() {
  const int64_t now = TickTime::Now();
  std::vector<uint32_t> ssrcs;
  uint32_t totalBitrate = 0;
  RtpRtcp* sender = nullptr;
  {
    CriticalSectionScoped cs(listCritsect_.get());
    if (now - lastRembTime_ < kViERembInterval)
      return 0;
    // Set before the check for an empty map, so a run without estimates also waits a whole
    // interval.
    lastRembTime_ = now;
    for (auto it = updateTimeBitrates_.begin();
         it != updateTimeBitrates_.end();) {
      // An estimate exactly 2000 ms old still counts; at 2001 ms it goes.
      if (now - it->second.first > kViERembTimeout)
        it = updateTimeBitrates_.erase(it);
      else
        ++it;
    }
    if (updateTimeBitrates_.empty())
      return 0;
    for (const auto& [ssrc, entry] : updateTimeBitrates_) {
      totalBitrate += entry.second;
      if (ssrcs.size() < kViERembMaxSsrcs)
        ssrcs.push_back(ssrc);
    }
    // The earliest registered REMB sender is used; a receiving module serves only when there is
    // none.
    if (!rembModules_.empty())
      sender = rembModules_.front();
    else if (!receiveModules_.empty())
      sender = receiveModules_.front();
    lastSendBitrate_ = totalBitrate;
  }
  // Called after the lock is released, working on local copies only.
  if (sender) {
    sender->SetREMBData(totalBitrate, static_cast<uint8_t>(ssrcs.size()),
                        ssrcs.data());
  }
  return 0;
}

}  // namespace morva
