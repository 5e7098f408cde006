// One call of the helper: the page's signalling applied to the transports
// and to the call's voice, video and data channels, and what happens in the
// call reported back to the page.

#ifndef VESK_VERNOSTIN_OSTINMEDIASESSION_H_
#define VESK_VERNOSTIN_OSTINMEDIASESSION_H_

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/bandwidthsmoothing.h"
#include "vesk/p2p/base/candidate.h"
#include "vesk/p2p/base/connectioninfo.h"
#include "vesk/session/phone/mediachannel.h"
#include "vesk/session/phone/mediainfo.h"
#include "vesk/session/phone/streamparams.h"
#include "vesk/session/phone/videocapturer.h"
#include "vesk/vernostin/jinglesession.h"
#include "vesk/vernostin/ostinmediastats.h"

namespace p2p {
class TransportChannel;
}

namespace phone {
class AudioContentDescription;
class BaseChannel;
class DataChannel;
class DataContentDescription;
class Soundclip;
class VideoChannel;
class VideoContentDescription;
class VoiceChannel;
struct AudioInfo;
}  // namespace phone

namespace vesk_effects {
class CommonEffectFactory;
class FaceDetectorHandle;
class MediaProcessor;
}  // namespace vesk_effects

namespace ostin {

class LogManager;
class OstinChannelManager;
class RenderingManager;
class SessionPortAllocator;
class SettingsStore;
class SimpleRenderingManager;
class WindowPickerDialog;

class OstinMediaSession : public JingleSession {
 public:
  // Ids of the messages the session posts to itself and takes back in OnMessage. They must stay
  // distinct, since the id is what tells a timeout from an effect's notification.
  enum {
    MSG_CALL_TIMER = 101,
    MSG_EFFECT_NOTIFY = 10020,
  };
  // The numbers reach the page as decimal text: a setup timeout arrives as "1" and a channel that
  // could not be made as "101". Renumbering changes what the page reads.
  enum ErrorCode {
    kErrorTimeout = 1,
    kErrorContentRefused = 4,
    kErrorChannelCreation = 101,
    kErrorBrowserUnresponsive = 102,
  };
  static const int kDefaultSetupTimeoutMs = 30000;
  static const int kDefaultDropTimeoutMs = 60000;
  static const int kRingbackToneBytes = 192000;
  static const int kRingToneBytes = 84426;

  // |rendering_manager| may also be a SimpleRenderingManager, whose
  // stream-ready signal then reports the first rendered frame.
  OstinMediaSession(BrowserConnection* connection, const std::string& jid,
                    const std::string& session_id,
                    const std::string& session_type,
                    const std::string& direction,
                    p2p::PortAllocator* port_allocator,
                    OstinChannelManager* channel_manager,
                    RenderingManager* rendering_manager,
                    LogManager* log_manager, SettingsStore* settings);
  // Terminates the session unless Terminate has run already, so a started call sends one "jmiend"
  // either way. Whoever records that message must outlive the session.
  ~OstinMediaSession() override;

  // Page operations; each takes the page's whole message.
  bool Initiate() override;
  // Also drops the media processor, the effect factory and the face detector handle.
  bool Terminate() override;
  bool Terminate(const std::string& reason) override;
  void OnAck(const Json::Value& message) override;
  void OnCandidates(const Json::Value& message) override;
  void OnTransport(const Json::Value& message) override;
  // Ends the responder's ring. The offerer's channels take the answer's streams here, while the
  // responder's took the offer in OnRemoteDescription.
  void OnAccept(const Json::Value& message) override;
  // Must come before Initiate, since that is where the data channel is made.
  virtual void EnableData();
  // A responder has to have the remote description first; otherwise this one is ignored with a
  // warning. A description without data destroys the data channel and its transport.
  virtual void OnLocalDescription(const Json::Value& message);
  // Takes a whole description, or a partial video content once the call is connected. A partial
  // one that comes earlier is not stored.
  virtual void OnRemoteDescription(const Json::Value& message);
  virtual void OnRemoteDescriptionUpdate(const Json::Value& message);
  // Slot 3 holds the audio SSRC and slot 4 the video one. With an audio SSRC of 0 nothing is
  // added, whereas OnStreamRemove still removes the video stream.
  virtual void OnStreamAdd(const Json::Value& message);
  virtual void OnStreamRemove(const Json::Value& message);

  // Call-time controls; faults are logged, nothing is answered.
  virtual bool HasFocus() const;
  // Takes effect once the call is connected and enables the data channel that LoseFocus disables.
  // Before that it logs the state and changes nothing.
  virtual void SetFocus();
  virtual void LoseFocus();
  // A bool in slot 3 sets the mute; without one the call toggles it. The session keeps the state,
  // so a media processor made later starts with it.
  virtual void OnMute(const Json::Value& message);
  virtual void OnScaleVolume(const Json::Value& message);
  // Does not toggle, unlike OnMute: without a bool, or without a video channel, the state stays as
  // it was.
  virtual void OnVideoMute(const Json::Value& message);
  virtual void OnTone(const Json::Value& message);
  virtual void OnDtmf(const Json::Value& message);
  virtual void OnSetCallOptions(const Json::Value& message);
  virtual void OnDebug(const Json::Value& message);

  // Screencast removal, data, view requests.
  virtual void OnShareRemove(const Json::Value& message);
  virtual void OnShareDialogResult(const Json::Value& message);
  // The stream is named, not numbered, and is looked up in the local description. An unknown name,
  // or no description yet, ends in a warning and nothing is sent.
  virtual void OnDataSend(const Json::Value& message);
  virtual void OnViewRequest(const Json::Value& message);
  virtual void OnMediaEffects(const Json::Value& message);
  // One picker at a time: a request that comes while one is open is answered at once with code 2,
  // and the open one goes on.
  virtual void OnSharePick(const Json::Value& message);
  // A new picker; another picker may be supplied.
  virtual WindowPickerDialog* CreateWindowPicker();
  // Null unless a pick is still waiting for its answer.
  WindowPickerDialog* window_picker() const { return window_picker_; }
  // Fills the helper's data folder; false when it is not known.
  virtual bool GetDataPath(std::string* path);

  // The report goes out on each call, even when the error is the one already set.
  void SetError(int error) override;
  void SendError(int code);
  void OnMessage(vesk_base::Message* msg) override;

  void set_setup_timeout(int ms) { setup_timeout_ms_ = ms; }
  void set_drop_timeout(int ms) { drop_timeout_ms_ = ms; }
  // May be changed during a call. With 0 the next monitor report is already due to carry the full
  // statistics.
  void set_stats_interval(int ms) { stats_interval_ms_ = ms; }
  int setup_timeout() const { return setup_timeout_ms_; }
  int drop_timeout() const { return drop_timeout_ms_; }
  int stats_interval() const { return stats_interval_ms_; }
  bool data_enabled() const { return data_enabled_; }
  bool microphone_muted() const { return microphone_muted_; }
  bool camera_muted() const { return camera_muted_; }

  // Null until Initiate has built the channel. The video channel stays null in an audio call, and
  // the data channel becomes null again when a description without data arrives.
  phone::VoiceChannel* voice_channel() const { return voice_channel_; }
  phone::VideoChannel* video_channel() const { return video_channel_; }
  phone::DataChannel* data_channel() const { return data_channel_; }
  phone::Soundclip* ring_tone_clip() const { return ring_tone_clip_; }
  vesk_effects::MediaProcessor* media_processor() const {
    return media_processor_.get();
  }
  vesk_effects::CommonEffectFactory* effect_factory() const {
    return effect_factory_.get();
  }
  vesk_effects::FaceDetectorHandle* face_detector_handle() const {
    return face_detector_handle_.get();
  }
  SessionPortAllocator* session_allocator() const { return allocator_.get(); }
  const OstinMediaStats& stats() const { return *stats_; }
  LogManager* log_manager() const { return log_manager_; }

  bool AllChannelsWritable() const;
  bool AnyChannelWritable() const;
  bool AnyTcpRoute() const;
  // A route counts here while its remote candidate is of type "relay", and stops counting when its
  // transport is destroyed.
  bool AnyRelayRoute() const;

 protected:
  // Transport notifications of the base session.
  p2p::Transport* CreateTransport(const std::string& content_name) override;
  void OnTransportRequestSignaling(p2p::Transport* transport) override;
  void OnTransportWritable(p2p::Transport* transport) override;
  void OnTransportProxyCandidatesReady(
      p2p::TransportProxy* proxy,
      const std::vector<p2p::Candidate>& candidates) override;
  void OnTransportRouteChange(p2p::Transport* transport, int component,
                              const p2p::Candidate& remote) override;
  void OnTransportReadable(p2p::Transport* transport);

 private:
  std::string ConnectionName() const;
  // A timer already running is stopped first, so an offer followed by an ack leaves one timeout to
  // fire, not two.
  void ArmCallTimer(int delay_ms);
  void DisarmCallTimer();
  p2p::TransportProxy* GetOrCreateProxy(const std::string& content_name);
  void DestroyDataChannel();
  void SetLocalDescription(p2p::SessionDescription* description);
  void SetRemoteDescription(p2p::SessionDescription* description);
  void UpdateRemoteContents(p2p::SessionDescription* description);
  // Registers SSRCs that are new and unregisters those that are gone: a partial update that brings
  // 55 registers 55 and leaves the other streams alone.
  void UpdateStreamRenderers(const phone::StreamParamsVec& old_streams,
                             const phone::StreamParamsVec& new_streams);
  // The video channel's remote streams beyond the first, registered with
  // the rendering manager under their SSRCs.
  void RegisterFurtherRemoteStreams();
  void StartTypingMonitor();
  bool IsConferencePeer() const;

  // Initiate in its steps: what the session and the connection's experiments
  // ask for, the port allocator's flags, the transports and the channels
  // (each false, with the error sent, when its channel cannot be made), then
  // the ring, the early media or the text session's offer, the stats' start
  // and the transport state.
  struct InitiatePlan {
    bool conference = false;
    bool video = false;
    bool text_only = false;
    bool shared_ufrag = false;
    bool typing_monitor = false;
    uint32_t video_options = 0;
  };
  // Const and returned by value, so working out the plan leaves the session unchanged; the later
  // steps take their choices from the result.
  InitiatePlan ParseInitiate() const;
  bool BuildChannels(const InitiatePlan& plan);
  bool BuildVoiceChannel(const InitiatePlan& plan);
  bool BuildVideoChannel(const InitiatePlan& plan);
  bool BuildDataChannel();
  void StartCall(const InitiatePlan& plan);
  void ApplyConferenceSettings(phone::AudioContentDescription* audio,
                               phone::VideoContentDescription* video) const;

  // Reports to the page.
  void SendTransportState();
  void UpdateWritableState();
  // A name is reported the first time only: however many candidates are sent, the page gets one
  // "send candidate local" event.
  void LogLatencyEvent(const std::string& name);
  void SendStats(const Json::Value& message, int severity);
  void OnAudioMonitor(phone::VoiceChannel* channel,
                      const phone::AudioInfo& info);
  void OnVideoMediaInfo(phone::VideoChannel* channel,
                        const phone::VideoMediaInfo& info);
  void OnVoiceMediaInfo(phone::VoiceChannel* channel,
                        const phone::VoiceMediaInfo& info);
  void OnDataMediaInfo(phone::DataChannel* channel,
                       const phone::DataMediaInfo& info);
  void OnVoiceConnections(phone::VoiceChannel* channel,
                          const std::vector<p2p::ConnectionInfo>& infos);
  void OnVideoConnections(phone::VideoChannel* channel,
                          const std::vector<p2p::ConnectionInfo>& infos);
  void OnDataConnections(phone::DataChannel* channel,
                         const std::vector<p2p::ConnectionInfo>& infos);
  void OnVoiceMediaError(phone::VoiceChannel* channel, uint32_t ssrc,
                         phone::VoiceMediaChannel::Error error);
  void OnVideoMediaError(phone::VideoChannel* channel, uint32_t ssrc,
                         phone::VideoMediaChannel::Error error);
  void OnDataMediaError(phone::DataChannel* channel, uint32_t ssrc,
                        phone::DataMediaChannel::Error error);
  // Sends an "fw" message with |media| as "t", |ssrc| as "s" and |code| as "c".
  void SendMediaError(const char* media, uint32_t ssrc, int code);
  void OnFirstAudioPacket(phone::BaseChannel* channel);
  void OnFirstVideoPacket(phone::BaseChannel* channel);
  void OnFirstFrameRendered(const std::string& session_id, uint32_t ssrc);
  void OnEarlyMediaTimeout(phone::VoiceChannel* channel);
  void OnTransportDestroyed(const std::string& content_name);
  void OnWindowPicked(WindowPickerDialog* picker, int result);
  // Code 0 means the screencast started, 1 that the picker was cancelled, and 2 that no screencast
  // could be started.
  void SendShareResult(uint32_t ssrc, int code);
  int GetScreencastFps() const;
  bool CreateMediaProcessor();
  void DestroyMediaProcessor();
  // Runs on the session's thread, after a post from whichever thread the processor signalled on.
  void OnEffectNotify(const Json::Value& value);
  void OnScreencastWindowEvent(uint32_t ssrc, phone::WindowEvent event);
  void OnDataReceived(phone::DataChannel* channel,
                      const phone::ReceiveDataParams& params,
                      const std::string& data);

  // Not owned. The manager must outlive the session, whose channels come from it.
  OstinChannelManager* channel_manager_;
  // May be null, as may log_manager_; without a log manager a request to record media ends in a
  // warning.
  RenderingManager* rendering_manager_;
  LogManager* log_manager_;
  SettingsStore* settings_;
  // This call's view of the connection's allocator. The call's own flags stay here, so a second
  // call on the same connection does not inherit them.
  std::unique_ptr<SessionPortAllocator> allocator_;
  // Made together by the first effect command; the processor goes first,
  // the handle (and with it the detector's reference) last.
  std::unique_ptr<vesk_effects::FaceDetectorHandle> face_detector_handle_;
  // Members are destroyed in reverse order of declaration, so the order of these three lines is
  // what keeps the rule above.
  std::unique_ptr<vesk_effects::CommonEffectFactory> effect_factory_;
  std::unique_ptr<vesk_effects::MediaProcessor> media_processor_;

  phone::VoiceChannel* voice_channel_ = nullptr;
  phone::VideoChannel* video_channel_ = nullptr;
  phone::DataChannel* data_channel_ = nullptr;
  phone::Soundclip* ring_tone_clip_ = nullptr;
  WindowPickerDialog* window_picker_ = nullptr;

  bool all_writable_ = false;
  bool microphone_muted_ = false;
  bool data_enabled_ = false;
  bool camera_muted_ = false;
  int setup_timeout_ms_ = kDefaultSetupTimeoutMs;
  int drop_timeout_ms_ = kDefaultDropTimeoutMs;
  int stats_interval_ms_ = OstinMediaStats::kDefaultReportIntervalMs;
  std::unique_ptr<OstinMediaStats> stats_;
  vesk_base::SmoothedBandwidth send_bandwidth_;
  vesk_base::SmoothedBandwidth recv_bandwidth_;
  std::map<std::string, uint32_t> latency_events_;
  bool first_frame_rendered_ = false;
  // The state last sent to the page. The next one is compared with it, so two equal "trstate"
  // messages never follow each other.
  Json::Value last_transport_state_;
  // Remote candidate of each transport channel's current route, kept by
  // content name and component so that a destroyed transport's routes go
  // with it.
  std::map<std::pair<std::string, int>, p2p::Candidate> route_candidates_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINMEDIASESSION_H_
