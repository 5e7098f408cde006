// The channel of one video content: the base channel over a video media
// channel, with renderers for received streams, screencasts (a screen or
// window capturer per sending SSRC), view requests, key-frame requests and
// media errors for the call control.

#ifndef VESK_SESSION_PHONE_VIDEOCHANNEL_H_
#define VESK_SESSION_PHONE_VIDEOCHANNEL_H_

#include <map>
#include <memory>
#include <vector>

#include "vesk/session/phone/channel.h"
#include "vesk/session/phone/mediamonitor.h"
#include "vesk/session/phone/screencastid.h"
#include "vesk/session/phone/videocapturer.h"
#include "vesk/session/phone/viewrequest.h"

namespace phone {

class VoiceChannel;

class VideoChannel : public BaseChannel {
 public:
  class ScreenCapturerFactory {
   public:
    virtual ~ScreenCapturerFactory() = default;
    // An initialised capturer for |id|, or null.
    virtual VideoCapturer* CreateScreenCapturer(const ScreencastId& id) = 0;
  };

  VideoChannel(vesk_base::Thread* thread, MediaEngineInterface* media_engine,
               VideoMediaChannel* channel, p2p::BaseSession* session,
               const std::string& content_name, bool rtcp,
               VoiceChannel* voice_channel);
  ~VideoChannel() override;
  bool Init();

  VideoMediaChannel* media_channel() const override {
    return static_cast<VideoMediaChannel*>(BaseChannel::media_channel());
  }
  VoiceChannel* voice_channel() const { return voice_channel_; }
  // Worker thread; takes ownership.
  void SetScreenCapturerFactory(ScreenCapturerFactory* factory) {
    screencapture_factory_.reset(factory);
  }

  // Any thread; each waits for the worker.
  bool SetRenderer(uint32_t ssrc, VideoRenderer* renderer);
  bool AddScreencast(uint32_t ssrc, const ScreencastId& id, int framerate);
  bool RemoveScreencast(uint32_t ssrc);
  bool SendIntraFrame();
  bool RequestIntraFrame();
  void SetChannelOptions(uint32_t options);
  bool ApplyViewRequest(const ViewRequest& request);

  // Updates go to the calling thread.
  void StartMediaMonitor(int period_ms);
  void StopMediaMonitor();

  sig::signal2<VideoChannel*, const std::vector<p2p::ConnectionInfo>&>
      SignalConnectionMonitor;
  sig::signal2<VideoChannel*, const VideoMediaInfo&> SignalMediaMonitor;
  // (SSRC, window event), on the signalling thread.
  sig::signal2<uint32_t, WindowEvent> SignalScreencastWindowEvent;
  // (channel, SSRC, error), on the signalling thread.
  sig::signal3<VideoChannel*, uint32_t, VideoMediaChannel::Error>
      SignalMediaError;

  void OnMessage(vesk_base::Message* msg) override;

 protected:
  void ChangeState() override;
  const MediaContentDescription* GetFirstContent(
      const p2p::SessionDescription* sdesc) override;
  bool SetLocalContent_w(const MediaContentDescription* content,
                         ContentAction action) override;
  bool SetRemoteContent_w(const MediaContentDescription* content,
                          ContentAction action) override;
  void GetSrtpCiphers(std::vector<std::string>* ciphers) const override;
  void OnConnectionMonitorUpdate(
      SocketMonitor* monitor,
      const std::vector<p2p::ConnectionInfo>& infos) override;
  void OnMediaMonitorUpdate(VideoMediaChannel* media_channel,
                            const VideoMediaInfo& info);
  void OnScreencastWindowEvent_s(uint32_t ssrc, WindowEvent event);
  // A capturer's window event, on the kit's capture thread.
  void OnScreencastWindowEvent(VideoCapturer* capturer, WindowEvent event);

 private:
  bool AddScreencast_w(uint32_t ssrc, const ScreencastId& id, int framerate);
  bool RemoveScreencast_w(uint32_t ssrc);
  bool ApplyViewRequest_w(const ViewRequest& request);
  void OnScreencastWindowEvent_w(VideoCapturer* capturer, WindowEvent event);
  void OnVideoChannelError(uint32_t ssrc, VideoMediaChannel::Error error);
  void OnSrtpError(uint32_t ssrc, SrtpFilter::Mode mode,
                   SrtpFilter::Error error);

  VoiceChannel* voice_channel_;
  std::unique_ptr<ScreenCapturerFactory> screencapture_factory_;
  // Touched on the worker thread only.
  std::map<uint32_t, std::unique_ptr<VideoCapturer>> screencast_capturers_;
  std::unique_ptr<VideoMediaMonitor> media_monitor_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VIDEOCHANNEL_H_
