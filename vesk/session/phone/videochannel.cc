/*
 * Runs a call's video across threads. Public calls pack their arguments into a message and send it
 * to the worker thread, where OnMessage calls the media channel or a method ending in _w and
 * leaves any answer in the message's result. Events travel the other way: media errors and
 * screencast window events are posted to the signaling thread and raised there as signals. A sent
 * message's data lives on the waiting caller's stack, while a posted message's data is allocated
 * by the poster and freed in OnMessage. The map of screencast capturers, keyed by SSRC, owns the
 * running capturers.
 */
#include "vesk/session/phone/videochannel.h"

#include <string>

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/session/phone/contentlookup.h"
#include "vesk/session/phone/veskdezdesktopcapturer.h"
#include "vesk/session/phone/veskdezwindowcapturer.h"
#include "vesk/session/phone/voicechannel.h"

namespace phone {

namespace {

struct VideoRendererMessageData : public BoolResultMessageData {
  uint32_t ssrc = 0;
  VideoRenderer* renderer = nullptr;
};

// Serves both adding and removing a screencast; removal fills in only the SSRC.
struct ScreencastMessageData : public BoolResultMessageData {
  uint32_t ssrc = 0;
  ScreencastId id;
  int framerate = 0;
};

struct VideoOptionsMessageData : public BoolResultMessageData {
  uint32_t options = 0;
};

struct ViewRequestMessageData : public BoolResultMessageData {
  ViewRequest request;
};

// Carries the SSRC instead of the capturer, so the signaling thread needs no pointer to an object
// that the worker may delete.
struct ScreencastEventMessageData : public vesk_base::MessageData {
  ScreencastEventMessageData(uint32_t ssrc, WindowEvent event)
      : ssrc(ssrc), event(event) {}
  uint32_t ssrc;
  WindowEvent event;
};

// The capturer is only compared against the map, never touched: it may be
// gone by the time the worker reads this.
struct CapturerEventMessageData : public vesk_base::MessageData {
  CapturerEventMessageData(VideoCapturer* capturer, WindowEvent event)
      : capturer(capturer), event(event) {}
  VideoCapturer* capturer;
  WindowEvent event;
};

struct VideoMediaErrorMessageData : public vesk_base::MessageData {
  VideoMediaErrorMessageData(uint32_t ssrc, VideoMediaChannel::Error error)
      : ssrc(ssrc), error(error) {}
  uint32_t ssrc;
  VideoMediaChannel::Error error;
};

// The factory used unless another is set. It returns a capturer that is initialized but not
// started, owned by the caller, or null.
class DefaultScreenCapturerFactory
    : public VideoChannel::ScreenCapturerFactory {
 public:
  VideoCapturer* CreateScreenCapturer(const ScreencastId& id) override {
    // Each kind has its own empty value: 0 for a window id, -1 for a desktop index. Desktop index
    // 0 is therefore valid.
    if (id.type() == ScreencastId::INVALID ||
        (id.IsWindow() && id.window_id() == 0) ||
        (!id.IsWindow() && id.desktop_index() == -1)) {
      LOG(LS_ERROR) << "Cannot create a screen capturer with an invalid id.";
      return nullptr;
    }
    if (id.IsDesktop()) {
      auto capturer = std::make_unique<VeskDezDesktopCapturer>();
      // Ownership passes to the caller only after Init succeeds; otherwise the unique_ptr deletes
      // the capturer on return.
      return capturer->Init(id.desktop_index()) ? capturer.release() : nullptr;
    }
    auto capturer = std::make_unique<VeskDezWindowCapturer>();
    return capturer->Init(id.window_id()) ? capturer.release() : nullptr;
  }
};

}  // namespace

VideoChannel::VideoChannel(vesk_base::Thread* thread,
                           MediaEngineInterface* media_engine,
                           VideoMediaChannel* media_channel,
                           p2p::BaseSession* session,
                           const std::string& content_name, bool rtcp,
                           VoiceChannel* voice_channel)
    : BaseChannel(thread, media_engine, media_channel, session, content_name,
                  rtcp),
      voice_channel_(voice_channel),
      screencapture_factory_(new DefaultScreenCapturerFactory()) {}

VideoChannel::~VideoChannel() {
  // Screencasts go first, because removing one still needs the media channel. Each success erases
  // the first map entry, which moves the loop on; a failed removal leaves its entry in place, so
  // without the break the loop would never end.
  while (!screencast_capturers_.empty()) {
    const uint32_t ssrc = screencast_capturers_.begin()->first;
    if (!RemoveScreencast_w(ssrc)) {
      LOG(LS_ERROR) << "Unable to delete screencast with ssrc " << ssrc;
      break;
    }
  }
  // The monitor was given the media channel's pointer, so it has to stop before that channel is
  // deleted below.
  StopMediaMonitor();
  DisableMedia_w();
  screencapture_factory_.reset();
  DeleteMediaChannel();
}

bool VideoChannel::Init() {
  p2p::TransportChannel* rtcp_channel = nullptr;
  // Without RTCP wanted the pointer stays null and is passed to BaseChannel::Init that way.
  if (rtcp_wanted()) {
    rtcp_channel = session()->CreateChannel(content_name(), "video_rtcp", 2);
  }
  p2p::TransportChannel* rtp_channel =
      session()->CreateChannel(content_name(), "video_rtp", 1);
  // The signals are connected only once the base is set up, so a failed Init leaves none of these
  // handlers attached.
  if (!BaseChannel::Init(rtp_channel, rtcp_channel)) return false;
  media_channel()->SignalMediaError.connect(
      this, &VideoChannel::OnVideoChannelError);
  srtp_filter()->SignalSrtpError.connect(this, &VideoChannel::OnSrtpError);
  return true;
}

// ---------------------------------------------------------------------------

bool VideoChannel::SetRenderer(uint32_t ssrc, VideoRenderer* renderer) {
  VideoRendererMessageData data;
  data.ssrc = ssrc;
  data.renderer = renderer;
  // Send returns after the worker has handled the message, which is why the data can live on this
  // stack and its result can be read right afterwards.
  worker_thread()->Send(this, MSG_SETRENDERER, &data);
  return true;
}

bool VideoChannel::AddScreencast(uint32_t ssrc, const ScreencastId& id,
                                 int framerate) {
  ScreencastMessageData data;
  data.ssrc = ssrc;
  data.id = id;
  data.framerate = framerate;
  worker_thread()->Send(this, MSG_ADDSCREENCAST, &data);
  return data.result;
}

bool VideoChannel::RemoveScreencast(uint32_t ssrc) {
  ScreencastMessageData data;
  data.ssrc = ssrc;
  worker_thread()->Send(this, MSG_REMOVESCREENCAST, &data);
  return data.result;
}

// True means that the worker has handled the request; the media channel's own outcome is not
// passed back. RequestIntraFrame works the same way.
bool VideoChannel::SendIntraFrame() {
  worker_thread()->Send(this, MSG_SENDINTRAFRAME);
  return true;
}

bool VideoChannel::RequestIntraFrame() {
  worker_thread()->Send(this, MSG_REQUESTINTRAFRAME);
  return true;
}

void VideoChannel::SetChannelOptions(uint32_t options) {
  VideoOptionsMessageData data;
  data.options = options;
  worker_thread()->Send(this, MSG_SETCHANNELOPTIONS, &data);
}

bool VideoChannel::ApplyViewRequest(const ViewRequest& request) {
  ViewRequestMessageData data;
  data.request = request;
  worker_thread()->Send(this, MSG_HANDLEVIEWREQUEST, &data);
  return data.result;
}

void VideoChannel::StartMediaMonitor(int period_ms) {
  // A second start replaces the running monitor, so the new period takes effect and updates are
  // not delivered twice.
  StopMediaMonitor();
  // The monitor is given two threads: the worker, where the media channel is used, and the thread
  // calling this method.
  media_monitor_ = std::make_unique<VideoMediaMonitor>(
      media_channel(), worker_thread(), vesk_base::Thread::Current());
  media_monitor_->SignalUpdate.connect(this,
                                       &VideoChannel::OnMediaMonitorUpdate);
  media_monitor_->Start(MediaMonitorPeriod(period_ms));
}

void VideoChannel::StopMediaMonitor() {
  // Makes the call harmless when nothing is running, as StartMediaMonitor and the destructor both
  // rely on.
  if (!media_monitor_) return;
  media_monitor_->Stop();
  media_monitor_->SignalUpdate.disconnect(this);
  media_monitor_.reset();
}

// ---------------------------------------------------------------------------

bool VideoChannel::ApplyViewRequest_w(const ViewRequest& request) {
  bool ret = true;
  for (const StreamParams& stream : local_streams()) {
    // A stream that no view names keeps this format of 0x0 with interval 0, and it is still set
    // below. Leaving a stream out of the request thus changes it too, rather than keeping its
    // earlier format.
    VideoFormat format(0, 0, 0, FOURCC_I420);
    for (const StaticVideoView& view : request.static_video_views) {
      // A view with SSRC 0 matches any stream. The first match wins, so a view with SSRC 0 listed
      // first hides a later one that names the stream.
      if (view.ssrc == 0 || stream.has_ssrc(view.ssrc)) {
        format.width = view.width;
        format.height = view.height;
        format.interval = VideoFormat::FpsToInterval(view.framerate);
        break;
      }
    }
    // The &= keeps an earlier failure while the remaining streams still get their formats.
    ret &= media_channel()->SetSendStreamFormat(stream.first_ssrc(), format);
  }
  for (const StaticVideoView& view : request.static_video_views) {
    bool known = false;
    for (const StreamParams& stream : local_streams()) {
      if (stream.has_ssrc(view.ssrc)) known = true;
    }
    if (!known) {
      LOG(LS_WARNING) << "View request's SSRC " << view.ssrc
                      << " is not in the local streams.";
    }
  }
  return ret;
}

bool VideoChannel::AddScreencast_w(uint32_t ssrc, const ScreencastId& id,
                                   int framerate) {
  // One screencast per SSRC: a second one is refused before a capturer is created, and the running
  // one is left alone.
  if (screencast_capturers_.count(ssrc)) return false;
  std::unique_ptr<VideoCapturer> capturer(
      screencapture_factory_->CreateScreenCapturer(id));
  if (!capturer) return false;
  capturer->SignalWindowEvent.connect(this,
                                      &VideoChannel::OnScreencastWindowEvent);
  // The capturer's frame signal fires on its own thread from the start on:
  // the media channel connects to it before it starts, and leaves it once
  // it has stopped.
  if (!media_channel()->SetCapturer(ssrc, capturer.get())) return false;
  // Only the frame rate is asked for; width, height and FOURCC are 0.
  const VideoFormat format(0, 0, VideoFormat::FpsToInterval(framerate), 0);
  // Anything but CR_SUCCESS counts as failure, CR_PENDING included. The media channel is detached
  // first, because the capturer is deleted on return.
  if (capturer->Start(format) != CR_SUCCESS) {
    media_channel()->SetCapturer(ssrc, nullptr);
    return false;
  }
  // The map takes over ownership only now. A window event raised during Start is still matched,
  // since it is posted to this same worker and handled after this method returns.
  screencast_capturers_[ssrc] = std::move(capturer);
  return true;
}

bool VideoChannel::RemoveScreencast_w(uint32_t ssrc) {
  auto it = screencast_capturers_.find(ssrc);
  if (it == screencast_capturers_.end()) return false;
  // The order is stop, detach, delete. If the media channel refuses to let go, the entry stays and
  // the capturer remains alive.
  it->second->Stop();
  if (!media_channel()->SetCapturer(ssrc, nullptr)) return false;
  screencast_capturers_.erase(it);
  return true;
}

void VideoChannel::OnScreencastWindowEvent(VideoCapturer* capturer,
                                           WindowEvent event) {
  if (event != WE_CLOSE && event != WE_MINIMIZE && event != WE_RESTORE) return;
  // The map belongs to the worker: the search happens there. The event
  // comes on the capturer's own thread, and searching the map from it would
  // race a screencast added or removed on the worker.
  worker_thread()->Post(this, MSG_SCREENCASTWINDOWEVENT_W,
                        new CapturerEventMessageData(capturer, event));
}

void VideoChannel::OnScreencastWindowEvent_w(VideoCapturer* capturer,
                                             WindowEvent event) {
  // The event names only its capturer, so the SSRC is found by comparing pointers. If the
  // screencast was removed while the event was queued, nothing matches and the event is dropped.
  for (const auto& entry : screencast_capturers_) {
    if (entry.second.get() == capturer) {
      OnScreencastWindowEvent_s(entry.first, event);
      return;
    }
  }
}

void VideoChannel::OnScreencastWindowEvent_s(uint32_t ssrc, WindowEvent event) {
  signaling_thread()->Post(this, MSG_SCREENCASTWINDOWEVENT,
                           new ScreencastEventMessageData(ssrc, event));
}

// ---------------------------------------------------------------------------

void VideoChannel::ChangeState() {
  // Both directions are worked out afresh and set on each call, so callers need not know what
  // changed. A failure in one is logged and does not hold back the other.
  const bool recv = IsReadyToReceive();
  if (!media_channel()->SetRender(recv)) {
    LOG(LS_ERROR) << "Failed to SetRender on video channel";
  }
  const bool send = IsReadyToSend();
  if (!media_channel()->SetSend(send)) {
    LOG(LS_ERROR) << "Failed to SetSend on video channel";
  }
  LOG(LS_INFO) << "Changing video state, recv=" << recv << " send=" << send;
}

const MediaContentDescription* VideoChannel::GetFirstContent(
    const p2p::SessionDescription* sdesc) {
  return GetFirstVideoContentDescription(sdesc);
}

bool VideoChannel::SetLocalContent_w(const MediaContentDescription* content,
                                     ContentAction action) {
  return SetLocalCodecContent_w<VideoContentDescription>(
      content, action, media_channel(), "video");
}

bool VideoChannel::SetRemoteContent_w(const MediaContentDescription* content,
                                      ContentAction action) {
  LOG(LS_INFO) << "Setting remote video description";
  const auto* video = static_cast<const VideoContentDescription*>(content);
  // The cast keeps a null pointer null, so testing after it is enough.
  if (!video) return false;
  bool ret = true;
  // An update without codecs leaves the send codecs as they are; any other action sets them, even
  // from an empty list.
  if (action != CA_UPDATE || video->has_codecs()) {
    ret = media_channel()->SetSendCodecs(video->codecs());
  }
  // Runs even if the codecs were refused, so the base part is applied in either case and the
  // failures are combined afterwards.
  const bool base = SetBaseRemoteContent_w(content, action);
  if (action == CA_UPDATE) {
    ret = ret && base;
  } else {
    // The current options are read first so that only the conference bit changes and the others
    // survive. A refusal is logged but does not fail the description.
    uint32_t options = media_channel()->GetOptions();
    if (video->conference_mode()) {
      options |= VideoMediaChannel::OPT_CONFERENCE;
    } else {
      options &= ~VideoMediaChannel::OPT_CONFERENCE;
    }
    if (!media_channel()->SetOptions(options)) {
      LOG(LS_ERROR) << "Failed to set video channel options";
    }
    // The first argument turns on automatic bandwidth when the description carries kAutoBandwidth;
    // otherwise its value is the one to apply.
    const bool bw = media_channel()->SetSendBandwidth(
        video->bandwidth() == kAutoBandwidth, video->bandwidth());
    ret = ret && base && bw;
  }
  // Sending and receiving are re-evaluated only when each required step succeeded.
  if (ret) {
    ChangeState();
  } else {
    LOG(LS_WARNING) << "Failed to set remote video description";
  }
  return ret;
}

void VideoChannel::GetSrtpCiphers(std::vector<std::string>* ciphers) const {
  GetSupportedDefaultCryptoSuites(ciphers);
}

void VideoChannel::OnConnectionMonitorUpdate(
    SocketMonitor* /*monitor*/,
    const std::vector<p2p::ConnectionInfo>& infos) {
  SignalConnectionMonitor(this, infos);
}

void VideoChannel::OnMediaMonitorUpdate(VideoMediaChannel* /*media_channel*/,
                                        const VideoMediaInfo& info) {
  SignalMediaMonitor(this, info);
}

void VideoChannel::OnVideoChannelError(uint32_t ssrc,
                                       VideoMediaChannel::Error error) {
  // Posting moves the report to the signaling thread, so SignalMediaError fires there whichever
  // thread found the error. SRTP errors take this path too.
  signaling_thread()->Post(this, MSG_CHANNEL_ERROR,
                           new VideoMediaErrorMessageData(ssrc, error));
}

void VideoChannel::OnSrtpError(uint32_t ssrc, SrtpFilter::Mode mode,
                               SrtpFilter::Error error) {
  // Replays are not reported by the video channel.
  static constexpr SrtpErrorCodes kCodes = {
      VideoMediaChannel::ERROR_REC_SRTP_ERROR,
      VideoMediaChannel::ERROR_REC_SRTP_AUTH_FAILED,
      VideoMediaChannel::ERROR_PLAY_SRTP_ERROR,
      VideoMediaChannel::ERROR_PLAY_SRTP_AUTH_FAILED, 0};
  // A code of 0 means there is nothing to report, which is how the last entry of the table
  // silences replays.
  if (int code = SrtpErrorToMediaError(mode, error, kCodes)) {
    OnVideoChannelError(ssrc, static_cast<VideoMediaChannel::Error>(code));
  }
}

void VideoChannel::OnMessage(vesk_base::Message* msg) {
  // Cases for sent messages only borrow the data, since it belongs to the waiting caller. Cases
  // for posted messages take it into a unique_ptr, which frees it even though no one waits for it.
  // A new message has to follow the side it is on: freeing sent data would delete a stack object,
  // and not freeing posted data would leak it.
  switch (msg->id) {
    case MSG_SETRENDERER: {
      auto* data = static_cast<VideoRendererMessageData*>(msg->data);
      media_channel()->SetRenderer(data->ssrc, data->renderer);
      data->result = true;
      break;
    }
    case MSG_ADDSCREENCAST: {
      auto* data = static_cast<ScreencastMessageData*>(msg->data);
      data->result = AddScreencast_w(data->ssrc, data->id, data->framerate);
      break;
    }
    case MSG_REMOVESCREENCAST: {
      auto* data = static_cast<ScreencastMessageData*>(msg->data);
      data->result = RemoveScreencast_w(data->ssrc);
      break;
    }
    case MSG_SENDINTRAFRAME:
      media_channel()->SendIntraFrame();
      break;
    case MSG_REQUESTINTRAFRAME:
      media_channel()->RequestIntraFrame();
      break;
    case MSG_SETCHANNELOPTIONS: {
      auto* data = static_cast<VideoOptionsMessageData*>(msg->data);
      media_channel()->SetOptions(data->options);
      break;
    }
    case MSG_HANDLEVIEWREQUEST: {
      auto* data = static_cast<ViewRequestMessageData*>(msg->data);
      data->result = ApplyViewRequest_w(data->request);
      break;
    }
    case MSG_SCREENCASTWINDOWEVENT_W: {
      std::unique_ptr<CapturerEventMessageData> data(
          static_cast<CapturerEventMessageData*>(msg->data));
      // First of two hops: this runs on the worker, finds the SSRC and posts
      // MSG_SCREENCASTWINDOWEVENT to the signaling thread.
      OnScreencastWindowEvent_w(data->capturer, data->event);
      break;
    }
    case MSG_SCREENCASTWINDOWEVENT: {
      std::unique_ptr<ScreencastEventMessageData> data(
          static_cast<ScreencastEventMessageData*>(msg->data));
      SignalScreencastWindowEvent(data->ssrc, data->event);
      break;
    }
    case MSG_CHANNEL_ERROR: {
      std::unique_ptr<VideoMediaErrorMessageData> data(
          static_cast<VideoMediaErrorMessageData*>(msg->data));
      SignalMediaError(this, data->ssrc, data->error);
      break;
    }
    default:
      // Ids not handled here belong to the base class, so they must be passed on or its own
      // messages would be lost.
      BaseChannel::OnMessage(msg);
      break;
  }
}

}  // namespace phone
