/*
 * Ties a set of channel ids to one REMB aggregator and one bitrate controller, both owned here and
 * handed out as plain pointers that are valid only as long as the group.
 */
#include "morva/video_engine/channelgroup.h"

#include "morva/video_engine/bitratecontroller.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/vieremb.h"

namespace morva {

ChannelGroup::ChannelGroup(ProcessThread* processThread)
    : remb_(new VieRemb(processThread)),
      bitrateController_(BitrateController::CreateBitrateController()) {}

// Has to be defined where VieRemb and BitrateController are complete types, as the header only
// declares them.
ChannelGroup::~ChannelGroup() {
  channels_.clear();
  bitrateController_.reset();
  remb_.reset();
}

void ChannelGroup::AddChannel(int channelId) { channels_.insert(channelId); }

void ChannelGroup::RemoveChannel(int channelId) { channels_.erase(channelId); }

bool ChannelGroup::HasChannel(int channelId) {
  return channels_.find(channelId) != channels_.end();
}

bool ChannelGroup::Empty() { return channels_.empty(); }

BitrateController* ChannelGroup::GetBitrateController() {
  return bitrateController_.get();
}

RtcpReceiveBitrateObserver* ChannelGroup::GetRembObserver() {
  return remb_.get();
}

// Each call states the channel's whole role, not a change to it: a flag that is false takes the
// module off that list.
bool ChannelGroup::SetChannelRembStatus(int, bool sender, bool receiver,
                                        ViEChannel* channel, ViEEncoder*) {
  if (sender || receiver) {
    // On failure the lists are left as they were.
    if (!channel->EnableRemb(true))
      return false;
  } else {
    channel->EnableRemb(false);
  }
  RtpRtcp* rtpModule = channel->rtp_rtcp();
  if (sender)
    remb_->AddRembSender(rtpModule);
  else
    remb_->RemoveRembSender(rtpModule);
  if (receiver)
    remb_->AddReceiveChannel(rtpModule);
  else
    remb_->RemoveReceiveChannel(rtpModule);
  return true;
}

}  // namespace morva
