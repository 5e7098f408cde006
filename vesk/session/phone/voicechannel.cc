/*
 * Runs the audio side of a call across two threads. Public setters pack their arguments into a
 * message, send it to the worker thread and wait; OnMessage unpacks it, calls the media channel
 * and stores the result for the waiting caller. Media and SRTP errors travel the other way, posted
 * to the signalling thread before listeners hear of them. ChangeState turns the channel's
 * readiness into playout and sending, and the monitors' updates are passed on as this channel's
 * own signals.
 */
#include "vesk/session/phone/voicechannel.h"

#include <string>

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/contentlookup.h"
#include "vesk/session/phone/mediaengine.h"

namespace phone {

namespace {

// Allocated on the heap because it is posted and outlives the call that made it; the
// MSG_CHANNEL_ERROR case in OnMessage frees it.
struct VoiceMediaErrorMessageData : public vesk_base::MessageData {
  VoiceMediaErrorMessageData(uint32_t ssrc, VoiceMediaChannel::Error error)
      : ssrc(ssrc), error(error) {}
  uint32_t ssrc;
  VoiceMediaChannel::Error error;
};

// Shared by two messages: setting the tone fills buf and len, while playing it fills ssrc, play
// and loop. The unused fields keep their defaults.
struct RingbackMessageData : public BoolResultMessageData {
  const void* buf = nullptr;
  int len = 0;
  uint32_t ssrc = 0;
  bool play = false;
  bool loop = false;
};

struct DtmfMessageData : public BoolResultMessageData {
  int digit = 0;
  bool playout = false;
};

struct ScaleVolumeMessageData : public BoolResultMessageData {
  uint32_t ssrc = 0;
  double left = 1.0;
  double right = 1.0;
};

struct AudioOptionsMessageData : public BoolResultMessageData {
  AudioOptions options;
};

}  // namespace

VoiceChannel::VoiceChannel(vesk_base::Thread* thread,
                           MediaEngineInterface* media_engine,
                           VoiceMediaChannel* media_channel,
                           p2p::BaseSession* session,
                           const std::string& content_name, bool rtcp)
    : BaseChannel(thread, media_engine, media_channel, session, content_name,
                  rtcp) {}

// The monitors stop before the media channel is deleted, because the media monitor was built on
// that channel. Stopping one that never started does nothing.
VoiceChannel::~VoiceChannel() {
  StopAudioMonitor();
  StopMediaMonitor();
  DisableMedia_w();
  typing_monitor_.reset();
  DeleteMediaChannel();
}

// Component 1 carries RTP and component 2 RTCP. When RTCP is not wanted, its channel stays null
// and is passed on that way.
bool VoiceChannel::Init() {
  p2p::TransportChannel* rtcp_channel = nullptr;
  if (rtcp_wanted()) {
    rtcp_channel = session()->CreateChannel(content_name(), "rtcp", 2);
  }
  p2p::TransportChannel* rtp_channel =
      session()->CreateChannel(content_name(), "rtp", 1);
  if (!BaseChannel::Init(rtp_channel, rtcp_channel)) return false;
  // Signals are connected only once the base has initialised, so a failed Init leaves no error
  // handlers attached.
  media_channel()->SignalMediaError.connect(
      this, &VoiceChannel::OnVoiceChannelError);
  srtp_filter()->SignalSrtpError.connect(this, &VoiceChannel::OnSrtpError);
  return true;
}

// ---------------------------------------------------------------------------

bool VoiceChannel::SetRingbackTone(const void* buf, int len) {
  // The message data can live on the stack because Send returns only after the worker has handled
  // it. For the same reason buf needs to stay valid only for this call as far as the hand-over is
  // concerned; what the media channel needs later is its own matter.
  RingbackMessageData data;
  data.buf = buf;
  data.len = len;
  worker_thread()->Send(this, MSG_SETRINGBACKTONE, &data);
  return data.result;
}

bool VoiceChannel::PlayRingbackTone(uint32_t ssrc, bool play, bool loop) {
  RingbackMessageData data;
  data.ssrc = ssrc;
  data.play = play;
  data.loop = loop;
  worker_thread()->Send(this, MSG_PLAYRINGBACKTONE, &data);
  return data.result;
}

bool VoiceChannel::PressDTMF(int digit, bool playout) {
  DtmfMessageData data;
  data.digit = digit;
  data.playout = playout;
  worker_thread()->Send(this, MSG_PRESSDTMF, &data);
  return data.result;
}

bool VoiceChannel::SetOutputScaling(uint32_t ssrc, double left, double right) {
  ScaleVolumeMessageData data;
  data.ssrc = ssrc;
  data.left = left;
  data.right = right;
  worker_thread()->Send(this, MSG_SCALEVOLUME, &data);
  return data.result;
}

bool VoiceChannel::SetChannelOptions(const AudioOptions& options) {
  AudioOptionsMessageData data;
  data.options = options;
  worker_thread()->Send(this, MSG_SETCHANNELOPTIONS, &data);
  return data.result;
}

// Enabling starts a countdown on the worker thread and disabling removes it. Neither touches
// received_media_, so audio that has already arrived still silences a later timeout.
void VoiceChannel::SetEarlyMedia(bool enable) {
  if (enable) {
    worker_thread()->PostDelayed(kEarlyMediaTimeoutMs, this,
                                 MSG_EARLYMEDIATIMEOUT);
  } else {
    worker_thread()->Clear(this, MSG_EARLYMEDIATIMEOUT);
  }
}

// The monitor is given both the worker thread and the thread making this call. Starting again
// replaces the previous monitor.
void VoiceChannel::StartMediaMonitor(int period_ms) {
  media_monitor_ = std::make_unique<VoiceMediaMonitor>(
      media_channel(), worker_thread(), vesk_base::Thread::Current());
  media_monitor_->SignalUpdate.connect(this,
                                       &VoiceChannel::OnMediaMonitorUpdate);
  media_monitor_->Start(MediaMonitorPeriod(period_ms));
}

void VoiceChannel::StopMediaMonitor() {
  if (!media_monitor_) return;
  // The monitor is stopped and disconnected before it is destroyed, so no update reaches this
  // channel from a dying object.
  media_monitor_->Stop();
  media_monitor_->SignalUpdate.disconnect(this);
  media_monitor_.reset();
}

void VoiceChannel::StartAudioMonitor(int period_ms) {
  audio_monitor_ =
      std::make_unique<AudioMonitor>(this, vesk_base::Thread::Current());
  audio_monitor_->SignalUpdate.connect(this,
                                       &VoiceChannel::OnAudioMonitorUpdate);
  audio_monitor_->Start(MediaMonitorPeriod(period_ms));
}

void VoiceChannel::StopAudioMonitor() {
  if (!audio_monitor_) return;
  audio_monitor_->Stop();
  audio_monitor_.reset();
}

void VoiceChannel::StartTypingMonitor(const TypingMonitorOptions& options) {
  // The first call wins: while a monitor exists, new options are ignored.
  if (typing_monitor_) return;
  typing_monitor_ =
      std::make_unique<TypingMonitor>(this, worker_thread(), options);
}

int VoiceChannel::GetInputLevel_w() {
  // Without an engine the level reads as 0, which looks the same as silence.
  return media_engine() ? media_engine()->GetInputLevel() : 0;
}

int VoiceChannel::GetOutputLevel_w() {
  return media_channel()->GetOutputLevel();
}

void VoiceChannel::GetActiveStreams_w(
    std::vector<std::pair<uint32_t, int>>* actives) {
  media_channel()->GetActiveStreams(actives);
}

// ---------------------------------------------------------------------------

void VoiceChannel::OnChannelRead(p2p::TransportChannel* channel,
                                 const char* data, size_t len, int flags) {
  BaseChannel::OnChannelRead(channel, data, len, flags);
  // The first RTP counts as early media even when it was dropped above.
  if (!received_media_ && channel != rtcp_transport_channel() &&
      !rtcp_mux_filter().DemuxRtcp(data, len)) {
    // RTCP does not count, whether it comes on its own channel or multiplexed with RTP. Once set,
    // the flag makes HandleEarlyMediaTimeout return quietly and spares later packets this test.
    received_media_ = true;
  }
}

void VoiceChannel::MuteMedia_w() {
  BaseChannel::MuteMedia_w();
  // The typing monitor is told after the base has muted, so it learns of mutes from any source
  // that passes through here.
  if (typing_monitor_) typing_monitor_->OnChannelMuted();
}

// Playout and sending are set independently: a failure in one is reported but does not stop the
// other from being tried.
void VoiceChannel::ChangeState() {
  const bool recv = IsReadyToReceive();
  if (!media_channel()->SetPlayout(recv)) SendLastMediaError();
  const bool send = IsReadyToSend();
  const SendFlags flag = send ? SEND_MICROPHONE : SEND_NOTHING;
  if (!media_channel()->SetSend(flag)) {
    LOG(LS_ERROR) << "Failed to SetSend " << flag << " on voice channel";
    SendLastMediaError();
  }
  LOG(LS_INFO) << "Changing voice state, recv=" << recv << " send=" << send;
}

void VoiceChannel::SendLastMediaError() {
  // The defaults stand if the media channel fills in nothing, in which case an ERROR_NONE with
  // ssrc 0 is still posted.
  uint32_t ssrc = 0;
  VoiceMediaChannel::Error error = VoiceMediaChannel::ERROR_NONE;
  media_channel()->GetLastMediaError(&ssrc, &error);
  // The signal belongs to the signalling thread, as every other media error
  // of this channel: fired here on the worker, the call control's slots
  // would run on two threads at once.
  OnVoiceChannelError(ssrc, error);
}

const MediaContentDescription* VoiceChannel::GetFirstContent(
    const p2p::SessionDescription* sdesc) {
  return GetFirstAudioContentDescription(sdesc);
}

bool VoiceChannel::SetLocalContent_w(const MediaContentDescription* content,
                                    ContentAction action) {
  return SetLocalCodecContent_w<AudioContentDescription>(content, action, media_channel(),
                                                         "voice");
}

// Applies the send codecs, then the shared content, then the options, and only then re-evaluates
// the state, so that sending starts with the new settings in place.
bool VoiceChannel::SetRemoteContent_w(const MediaContentDescription* content,
                                      ContentAction action) {
  LOG(LS_INFO) << "Setting remote voice description";
  // The cast does not check the kind of content, so callers must pass an audio description; null
  // stays null and is refused on the next line.
  const auto* audio = static_cast<const AudioContentDescription*>(content);
  if (!audio) return false;
  bool ret = true;
  // An update that lists no codecs keeps the current ones; passing its empty list on would replace
  // them.
  if (action != CA_UPDATE || audio->has_codecs()) {
    ret = media_channel()->SetSendCodecs(audio->codecs());
  }
  // The &= does not short-circuit: the base content is applied even when the codecs failed, and
  // the earlier failure still makes the result false.
  ret &= SetBaseRemoteContent_w(content, action);
  if (action != CA_UPDATE) {
    // The current options are read first so that settings not named here survive. Both flags can
    // only switch something on: a description without conference mode leaves the existing value.
    // Failures here are logged but do not change the result.
    AudioOptions options;
    if (!media_channel()->GetOptions(&options)) {
      LOG(LS_WARNING) << "Can not set audio options from on remote content.";
    } else {
      if (audio->conference_mode()) options.conference_mode.Set(true);
      if (audio->agc_minus_10db()) options.agc_delta_db.Set(-10);
      if (!media_channel()->SetOptions(options)) {
        LOG(LS_ERROR) << "Failed to set voice channel options";
      }
    }
  }
  // After a failure, playout and sending stay as they were.
  if (ret) {
    ChangeState();
  } else {
    LOG(LS_WARNING) << "Failed to set remote voice description";
  }
  return ret;
}

void VoiceChannel::GetSrtpCiphers(std::vector<std::string>* ciphers) const {
  GetSupportedAudioCryptoSuites(ciphers);
}

void VoiceChannel::OnConnectionMonitorUpdate(
    SocketMonitor* /*monitor*/,
    const std::vector<p2p::ConnectionInfo>& infos) {
  SignalConnectionMonitor(this, infos);
}

void VoiceChannel::OnMediaMonitorUpdate(VoiceMediaChannel* /*media_channel*/,
                                        const VoiceMediaInfo& info) {
  SignalMediaMonitor(this, info);
}

void VoiceChannel::OnAudioMonitorUpdate(AudioMonitor* /*monitor*/,
                                        const AudioInfo& info) {
  SignalAudioMonitor(this, info);
}

bool VoiceChannel::PlayRingbackTone_w(uint32_t ssrc, bool play, bool loop) {
  if (play) {
    LOG(LS_INFO) << "Playing ringback tone, loop=" << loop;
  } else {
    LOG(LS_INFO) << "Stopping ringback tone";
  }
  return media_channel()->PlayRingbackTone(ssrc, play, loop);
}

bool VoiceChannel::PressDTMF_w(int digit, bool playout) {
  // Digits are refused unless the channel is enabled and its transport can be written to, so none
  // is queued for later.
  if (!enabled() || !writable()) return false;
  return media_channel()->PressDTMF(digit, playout);
}

void VoiceChannel::HandleEarlyMediaTimeout() {
  if (received_media_) return;
  LOG(LS_INFO) << "No early media received before timeout";
  // This runs on the worker thread, where the timer was posted, so listeners are called there
  // rather than on the signalling thread.
  SignalEarlyMediaTimeout(this);
}

// Post does not wait, so this can be called from the worker without blocking it; the message owns
// the data until it is handled.
void VoiceChannel::OnVoiceChannelError(uint32_t ssrc,
                                       VoiceMediaChannel::Error error) {
  signaling_thread()->Post(this, MSG_CHANNEL_ERROR,
                           new VoiceMediaErrorMessageData(ssrc, error));
}

void VoiceChannel::OnSrtpError(uint32_t ssrc, SrtpFilter::Mode mode,
                               SrtpFilter::Error error) {
  // SrtpErrorToMediaError picks from this table by direction and kind of failure, so the entries
  // must keep the order SrtpErrorCodes declares.
  static constexpr SrtpErrorCodes kCodes = {
      VoiceMediaChannel::ERROR_REC_SRTP_ERROR,
      VoiceMediaChannel::ERROR_REC_SRTP_AUTH_FAILED,
      VoiceMediaChannel::ERROR_PLAY_SRTP_ERROR,
      VoiceMediaChannel::ERROR_PLAY_SRTP_AUTH_FAILED,
      VoiceMediaChannel::ERROR_PLAY_SRTP_REPLAY};
  // A zero code means there is nothing to report, and no message is posted.
  if (int code = SrtpErrorToMediaError(mode, error, kCodes)) {
    OnVoiceChannelError(ssrc, static_cast<VoiceMediaChannel::Error>(code));
  }
}

// Runs on whichever thread the message was sent to: MSG_CHANNEL_ERROR arrives on the signalling
// thread, the other cases here on the worker. Handlers that store data->result write straight into
// the waiting caller's stack object and must not keep or delete it.
void VoiceChannel::OnMessage(vesk_base::Message* msg) {
  switch (msg->id) {
    case MSG_EARLYMEDIATIMEOUT:
      HandleEarlyMediaTimeout();
      break;
    case MSG_PRESSDTMF: {
      auto* data = static_cast<DtmfMessageData*>(msg->data);
      data->result = PressDTMF_w(data->digit, data->playout);
      break;
    }
    case MSG_SETRINGBACKTONE: {
      auto* data = static_cast<RingbackMessageData*>(msg->data);
      data->result = media_channel()->SetRingbackTone(
          static_cast<const char*>(data->buf), data->len);
      break;
    }
    case MSG_PLAYRINGBACKTONE: {
      auto* data = static_cast<RingbackMessageData*>(msg->data);
      data->result = PlayRingbackTone_w(data->ssrc, data->play, data->loop);
      break;
    }
    case MSG_SCALEVOLUME: {
      auto* data = static_cast<ScaleVolumeMessageData*>(msg->data);
      data->result =
          media_channel()->SetOutputScaling(data->ssrc, data->left, data->right);
      break;
    }
    case MSG_SETCHANNELOPTIONS: {
      auto* data = static_cast<AudioOptionsMessageData*>(msg->data);
      data->result = media_channel()->SetOptions(data->options);
      break;
    }
    case MSG_CHANNEL_ERROR: {
      // Taking ownership before the signal fires means the data is freed when the case ends, after
      // the listeners have run.
      std::unique_ptr<VoiceMediaErrorMessageData> data(
          static_cast<VoiceMediaErrorMessageData*>(msg->data));
      SignalMediaError(this, data->ssrc, data->error);
      break;
    }
    default:
      // Messages common to all channel kinds are left to the base; without this call they would be
      // dropped.
      BaseChannel::OnMessage(msg);
      break;
  }
}

}  // namespace phone
