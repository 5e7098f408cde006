/*
 * Passes video channel calls on to two owned channels until SetSendCodecs picks one, and to that
 * one afterwards. Settings sent through Both reach both channels early, so whichever stays already
 * has them; calls that need active_ fail until the choice, and packets are dropped. The choice
 * deletes the other channel and nulls its pointer, which the null checks here rely on. SetSend
 * also tells the engine about starts and stops, so that camera frames follow the sending state.
 */
#include "vesk/session/phone/hybridvideochannel.h"

#include "vesk/base/logging.h"

namespace phone {

HybridVideoChannel::HybridVideoChannel(HybridVideoEngineInterface* engine,
                                       VideoMediaChannel* channel1, VideoMediaChannel* channel2)
    : engine_(engine), channel1_(channel1), channel2_(channel2) {}

HybridVideoChannel::~HybridVideoChannel() {
  // A channel still sending would leave the engine feeding it camera frames
  // after it is gone.
  if (sending_ && active_) {
    if (active_ == channel1_) {
      engine_->OnSendChange1(channel1_, false);
    } else {
      engine_->OnSendChange2(channel2_, false);
    }
  }
  // Deleted only after the engine has been told, since that call passes the channel's pointer. The
  // one dropped at the choice is null here, and deleting null does nothing.
  delete channel2_;
  delete channel1_;
}

void HybridVideoChannel::SetInterface(NetworkInterface* iface) {
  VideoMediaChannel::SetInterface(iface);
  if (channel1_) channel1_->SetInterface(iface);
  if (channel2_) channel2_->SetInterface(iface);
}

// Packets that come before the choice are not queued: they are lost, and the caller gets no error.
void HybridVideoChannel::OnPacketReceived(vesk_base::Buffer* packet) {
  if (!active_) {
    LOG(LS_INFO) << "HybridVideoChannel: Eating early RTP packet";
    return;
  }
  active_->OnPacketReceived(packet);
}

void HybridVideoChannel::OnRtcpReceived(vesk_base::Buffer* packet) {
  if (!active_) {
    LOG(LS_INFO) << "HybridVideoChannel: Eating early RTCP packet";
    return;
  }
  active_->OnRtcpReceived(packet);
}

// Goes to both channels before the choice, so the one that stays already knows the stream.
bool HybridVideoChannel::AddSendStream(const StreamParams& stream) {
  return Both([&](VideoMediaChannel* c) { return c->AddSendStream(stream); });
}

bool HybridVideoChannel::RemoveSendStream(uint32_t ssrc) {
  return Both([&](VideoMediaChannel* c) { return c->RemoveSendStream(ssrc); });
}

// Returns false before the choice without remembering the stream, so the caller has to add it
// after SetSendCodecs has succeeded.
bool HybridVideoChannel::AddRecvStream(const StreamParams& stream) {
  return active_ && active_->AddRecvStream(stream);
}

bool HybridVideoChannel::RemoveRecvStream(uint32_t ssrc) {
  return active_ && active_->RemoveRecvStream(ssrc);
}

bool HybridVideoChannel::Mute(bool on) {
  return Both([&](VideoMediaChannel* c) { return c->Mute(on); });
}

bool HybridVideoChannel::SetRecvRtpHeaderExtensions(
    const std::vector<RtpHeaderExtension>& extensions) {
  return Both([&](VideoMediaChannel* c) { return c->SetRecvRtpHeaderExtensions(extensions); });
}

bool HybridVideoChannel::SetSendRtpHeaderExtensions(
    const std::vector<RtpHeaderExtension>& extensions) {
  return active_ && active_->SetSendRtpHeaderExtensions(extensions);
}

bool HybridVideoChannel::SetSendBandwidth(bool autobw, int bps) {
  return active_ && active_->SetSendBandwidth(autobw, bps);
}

// Keeps the input order. With VP8 and red in engine 1 and H264 and red in engine 2, {H264, VP8,
// red} splits into {VP8, red} and {H264, red}; a codec neither engine knows is left out of both.
void HybridVideoChannel::SplitCodecs(const std::vector<VideoCodec>& codecs,
                                     std::vector<VideoCodec>* codecs1,
                                     std::vector<VideoCodec>* codecs2) {
  codecs1->clear();
  codecs2->clear();
  for (const VideoCodec& codec : codecs) {
    if (engine_->HasCodec1(codec)) codecs1->push_back(codec);
    if (engine_->HasCodec2(codec)) codecs2->push_back(codec);
  }
}

// Looks at the first codec only: if neither engine knows it, nothing is chosen even when a later
// one is known. Both channels then stay, and a later list can still choose.
bool HybridVideoChannel::SelectActiveChannel(const std::vector<VideoCodec>& codecs) {
  if (!codecs.empty()) {
    const VideoCodec& first = codecs.front();
    if (engine_->HasCodec1(first)) {
      delete channel2_;
      // Nulled so that Both, SetInterface and the destructor skip the deleted channel.
      channel2_ = nullptr;
      active_ = channel1_;
    } else if (engine_->HasCodec2(first)) {
      delete channel1_;
      channel1_ = nullptr;
      active_ = channel2_;
    }
  }
  if (!active_) return false;
  // SetSendCodecs comes here only while active_ is null, so the handler is connected once. Errors
  // a channel raises before the choice are not passed on.
  active_->SignalMediaError.connect(this, &HybridVideoChannel::OnMediaError);
  return true;
}

// Makes no choice. Each channel present gets its own share, even an empty one, and channel 2 is
// asked only if channel 1 accepted.
bool HybridVideoChannel::SetRecvCodecs(const std::vector<VideoCodec>& codecs) {
  std::vector<VideoCodec> codecs1, codecs2;
  SplitCodecs(codecs, &codecs1, &codecs2);
  bool result = true;
  if (channel1_) result = channel1_->SetRecvCodecs(codecs1);
  if (channel2_ && result) result = channel2_->SetRecvCodecs(codecs2);
  return result;
}

bool HybridVideoChannel::SetSendCodecs(const std::vector<VideoCodec>& codecs) {
  if (!active_ && !SelectActiveChannel(codecs)) {
    LOG(LS_WARNING) << "Failed to select active channel";
    return false;
  }
  std::vector<VideoCodec> codecs1, codecs2;
  SplitCodecs(codecs, &codecs1, &codecs2);
  // The choice is already made here and stands even if the channel refuses the codecs. In a later
  // call the share may be empty; it is handed over all the same.
  return active_->SetSendCodecs(active_ == channel1_ ? codecs1 : codecs2);
}

bool HybridVideoChannel::SetSendStreamFormat(uint32_t ssrc, const VideoFormat& format) {
  return active_ && active_->SetSendStreamFormat(ssrc, format);
}

bool HybridVideoChannel::SetRender(bool render) {
  return Both([&](VideoMediaChannel* c) { return c->SetRender(render); });
}

bool HybridVideoChannel::SetSend(bool send) {
  // A repeated request reaches neither the channel nor the engine. This also makes a stop before
  // the choice succeed.
  if (send == sending_) return true;
  const bool result = active_ && active_->SetSend(send);
  if (!result && send) return false;
  // A stop always reaches the engine, so no camera frames are left flowing
  // to a channel that asked to stop.
  if (active_ == channel1_ && channel1_) {
    engine_->OnSendChange1(channel1_, send);
  } else if (channel2_) {
    engine_->OnSendChange2(channel2_, send);
  }
  sending_ = send;
  // After a refused stop this is false although sending_ is already cleared.
  return result;
}

bool HybridVideoChannel::SetRenderer(uint32_t ssrc, VideoRenderer* renderer) {
  return Both([&](VideoMediaChannel* c) { return c->SetRenderer(ssrc, renderer); });
}

bool HybridVideoChannel::SetCapturer(uint32_t ssrc, VideoCapturer* capturer) {
  return active_ && active_->SetCapturer(ssrc, capturer);
}

bool HybridVideoChannel::GetStats(VideoMediaInfo* info) {
  return active_ && active_->GetStats(info);
}

bool HybridVideoChannel::SendIntraFrame() { return active_ && active_->SendIntraFrame(); }

bool HybridVideoChannel::RequestIntraFrame() { return active_ && active_->RequestIntraFrame(); }

bool HybridVideoChannel::SetOptions(uint32_t options) {
  return Both([&](VideoMediaChannel* c) { return c->SetOptions(options); });
}

// Before the choice channel 1 answers for both, as SetOptions gives both the same value when
// neither refuses.
uint32_t HybridVideoChannel::GetOptions() const {
  if (active_) return active_->GetOptions();
  if (channel1_) return channel1_->GetOptions();
  if (channel2_) return channel2_->GetOptions();
  return 0;
}

void HybridVideoChannel::OnMediaError(uint32_t ssrc, VideoMediaChannel::Error error) {
  SignalMediaError(ssrc, error);
}

}  // namespace phone
