// A media engine for tests that carries nothing: it starts, reports no
// capabilities and no codecs, and its voice and video media channels keep
// what they are given while they send, play and render nothing; its sound
// clips play nothing.

#ifndef VESK_SESSION_PHONE_NULLMEDIAENGINE_TESTUTIL_H_
#define VESK_SESSION_PHONE_NULLMEDIAENGINE_TESTUTIL_H_

#include <map>
#include <utility>
#include <vector>

#include "vesk/session/phone/mediachannel.h"
#include "vesk/session/phone/mediaengine.h"

namespace phone {

// The state every media channel of this engine keeps.
template <class Base>
class KeepingMediaChannel : public Base {
 public:
  void OnPacketReceived(vesk_base::Buffer*) override {}
  void OnRtcpReceived(vesk_base::Buffer*) override {}
  // Streams are appended in call order with no check for a repeated ssrc, so adding the same
  // stream twice leaves two entries and takes two removals.
  bool AddSendStream(const StreamParams& s) override {
    send_streams.push_back(s);
    return true;
  }
  // False means that no kept stream has |ssrc|, which lets a test notice a removal without a
  // matching add.
  bool RemoveSendStream(uint32_t ssrc) override {
    return RemoveStream(&send_streams, ssrc);
  }
  bool AddRecvStream(const StreamParams& s) override {
    recv_streams.push_back(s);
    return true;
  }
  bool RemoveRecvStream(uint32_t ssrc) override {
    return RemoveStream(&recv_streams, ssrc);
  }
  bool Mute(bool on) override {
    muted = on;
    return true;
  }
  // Unlike codecs and streams, header extensions are accepted but not kept, so a test cannot read
  // them back from the channel.
  bool SetRecvRtpHeaderExtensions(
      const std::vector<RtpHeaderExtension>&) override {
    return true;
  }
  bool SetSendRtpHeaderExtensions(
      const std::vector<RtpHeaderExtension>&) override {
    return true;
  }
  // Both values are stored as given, without a clamp and without one affecting the other: bps is
  // kept even when autobw is true.
  bool SetSendBandwidth(bool autobw, int bps) override {
    auto_bandwidth = autobw;
    bandwidth = bps;
    return true;
  }

  // Public so that callers can read them directly; they hold copies of the parameters passed in.
  StreamParamsVec send_streams, recv_streams;
  bool muted = false;
  bool auto_bandwidth = true;
  // Together with auto_bandwidth true, -1 is the state before SetSendBandwidth has been called.
  int bandwidth = -1;

 private:
  // Erases the first match and returns at once, because erase() invalidates the iterator that the
  // loop would go on to advance. With ssrcs 7, 9, 7 in the list, removing 7 leaves 9, 7. An empty
  // list or an unknown ssrc gives false.
  static bool RemoveStream(StreamParamsVec* streams, uint32_t ssrc) {
    for (auto it = streams->begin(); it != streams->end(); ++it) {
      if (it->has_ssrc(ssrc)) {
        streams->erase(it);
        return true;
      }
    }
    return false;
  }
};

// Voice channel whose codec, option, playout and send setters store the argument in the public
// field of the same purpose and succeed. Levels, scaling and statistics are fixed answers that do
// not depend on those fields.
class NullVoiceMediaChannel : public KeepingMediaChannel<VoiceMediaChannel> {
 public:
  bool SetRecvCodecs(const std::vector<AudioCodec>& c) override;
  bool SetSendCodecs(const std::vector<AudioCodec>& c) override;
  bool SetPlayout(bool p) override;
  bool SetSend(SendFlags f) override;
  bool GetActiveStreams(std::vector<std::pair<uint32_t, int>>* a) override;
  int GetOutputLevel() override { return 0; }
  int GetTimeSinceLastTyping() override { return -1; }
  bool SetTypingDetectionParameters(int, int, int, int) override {
    return true;
  }
  bool SetOutputScaling(uint32_t, double, double) override { return true; }
  bool GetOutputScaling(uint32_t, double* l, double* r) override;
  bool SetRingbackTone(const char*, int) override { return true; }
  bool PlayRingbackTone(uint32_t, bool, bool) override { return true; }
  bool PressDTMF(int, bool) override { return true; }
  bool GetStats(VoiceMediaInfo* info) override;
  bool SetOptions(const AudioOptions& o) override;
  bool GetOptions(AudioOptions* o) const override;

  std::vector<AudioCodec> recv_codecs, send_codecs;
  AudioOptions options;
  bool playout = false;
  SendFlags send = SEND_NOTHING;
};

// Video channel that adds settings kept per ssrc to the shared stream lists. The maps and the
// lists are independent: a setting may name an ssrc that was never added, and RemoveSendStream or
// RemoveRecvStream leaves the map entries in place.
class NullVideoMediaChannel : public KeepingMediaChannel<VideoMediaChannel> {
 public:
  bool SetRecvCodecs(const std::vector<VideoCodec>& c) override;
  bool SetSendCodecs(const std::vector<VideoCodec>& c) override;
  bool SetSendStreamFormat(uint32_t ssrc, const VideoFormat& format) override;
  bool SetRender(bool render) override;
  bool SetSend(bool send) override;
  bool SetRenderer(uint32_t ssrc, VideoRenderer* renderer) override;
  bool SetCapturer(uint32_t ssrc, VideoCapturer* capturer) override;
  bool GetStats(VideoMediaInfo* info) override;
  bool SendIntraFrame() override { return true; }
  bool RequestIntraFrame() override { return true; }
  bool SetOptions(uint32_t options) override;
  uint32_t GetOptions() const override { return options; }

  std::vector<VideoCodec> recv_codecs, send_codecs;
  std::map<uint32_t, VideoFormat> send_formats;
  // Renderers and capturers are borrowed: the channel neither calls nor deletes them, so their
  // owner decides how long they live.
  std::map<uint32_t, VideoRenderer*> renderers;
  std::map<uint32_t, VideoCapturer*> capturers;
  uint32_t options = 0;
  bool render = false;
  bool send = false;
};

class NullSoundclipMedia : public SoundclipMedia {
 public:
  bool PlaySound(const char*, int, int) override { return true; }
};

// Factory for the null channels. The engine itself remembers just the capturer and the output
// volume; the channels it creates are not tracked, and nothing done to one reaches the engine or
// another channel.
class NullMediaEngine : public MediaEngineInterface {
 public:
  bool Init() override { return true; }
  void Terminate() override {}
  int GetCapabilities() override { return 0; }
  VoiceMediaChannel* CreateChannel() override;
  VideoMediaChannel* CreateVideoChannel(VoiceMediaChannel* voice) override;
  SoundclipMedia* CreateSoundclip() override;
  bool SetAudioOptions(int) override { return true; }
  bool SetVideoOptions(int) override { return true; }
  bool SetAudioDelayOffset(int) override { return true; }
  bool SetDefaultVideoEncoderConfig(const VideoEncoderConfig&) override {
    return true;
  }
  bool SetSoundDevices(const Device*, const Device*) override { return true; }
  bool SetVideoCapturer(VideoCapturer* capturer) override;
  VideoCapturer* GetVideoCapturer() const override { return capturer_; }
  bool GetOutputVolume(int* level) override;
  bool SetOutputVolume(int level) override;
  int GetInputLevel() override { return 0; }
  bool SetLocalMonitor(bool) override { return true; }
  bool SetLocalRenderer(VideoRenderer*) override { return true; }
  CaptureResult SetVideoCapture(bool capture) override;
  // The reference is to a member, so it is valid as long as the engine is. Nothing in this class
  // fills either codec list, which is how the engine comes to report no codecs.
  const std::vector<AudioCodec>& audio_codecs() override { return audio_codecs_; }
  const std::vector<VideoCodec>& video_codecs() override { return video_codecs_; }
  void SetVoiceLogging(int, const char*) override {}
  void SetVideoLogging(int, const char*) override {}
  // The four processor operations succeed without keeping the processor, so one registered here
  // receives no frames. RecordingMediaEngine overrides all four to keep and call them.
  bool RegisterVideoProcessor(uint32_t, VideoProcessor*) override { return true; }
  bool UnregisterVideoProcessor(uint32_t, VideoProcessor*) override {
    return true;
  }
  bool RegisterVoiceProcessor(uint32_t, VoiceProcessor*,
                              MediaProcessorDirection) override {
    return true;
  }
  bool UnregisterVoiceProcessor(uint32_t, VoiceProcessor*,
                                MediaProcessorDirection) override {
    return true;
  }

 private:
  std::vector<AudioCodec> audio_codecs_;
  std::vector<VideoCodec> video_codecs_;
  // Borrowed pointer, handed back by GetVideoCapturer; the engine does not delete it.
  VideoCapturer* capturer_ = nullptr;
  // Starts at the top of the range that SetOutputVolume accepts.
  int volume_ = 255;
};


inline bool NullVoiceMediaChannel::SetRecvCodecs(const std::vector<AudioCodec>& c) {
  recv_codecs = c;
  return true;
}
inline bool NullVoiceMediaChannel::SetSendCodecs(const std::vector<AudioCodec>& c) {
  send_codecs = c;
  return true;
}
inline bool NullVoiceMediaChannel::SetPlayout(bool p) {
  playout = p;
  return true;
}
// The flag is kept in full for tests, while the base class is told just whether something is sent:
// a value other than SEND_NOTHING counts as sending. Without set_sending the base's own sending
// state would disagree with this field.
inline bool NullVoiceMediaChannel::SetSend(SendFlags f) {
  send = f;
  set_sending(f != SEND_NOTHING);
  return true;
}
// The list is cleared, not left alone, so a caller that reuses a vector does not take streams from
// an earlier query for active ones.
inline bool NullVoiceMediaChannel::GetActiveStreams(
    std::vector<std::pair<uint32_t, int>>* actives) {
  actives->clear();
  return true;
}
// SetOutputScaling discards its values, so both sides read 1.0 even after a call that set 0.5.
inline bool NullVoiceMediaChannel::GetOutputScaling(uint32_t, double* l, double* r) {
  *l = 1.0;
  *r = 1.0;
  return true;
}
// Assigning a fresh object wipes what the caller's structure held before, so old statistics cannot
// pass for new ones.
inline bool NullVoiceMediaChannel::GetStats(VoiceMediaInfo* info) {
  *info = VoiceMediaInfo();
  return true;
}
// Replaces the whole set instead of merging it into the earlier one; GetOptions then returns
// exactly the last set given.
inline bool NullVoiceMediaChannel::SetOptions(const AudioOptions& o) {
  options = o;
  return true;
}
inline bool NullVoiceMediaChannel::GetOptions(AudioOptions* o) const {
  *o = options;
  return true;
}

inline bool NullVideoMediaChannel::SetRecvCodecs(const std::vector<VideoCodec>& c) {
  recv_codecs = c;
  return true;
}
inline bool NullVideoMediaChannel::SetSendCodecs(const std::vector<VideoCodec>& c) {
  send_codecs = c;
  return true;
}
// A second format for the same ssrc overwrites the first.
inline bool NullVideoMediaChannel::SetSendStreamFormat(uint32_t ssrc,
                                                const VideoFormat& format) {
  send_formats[ssrc] = format;
  return true;
}
inline bool NullVideoMediaChannel::SetRender(bool r) {
  render = r;
  return true;
}
// As on the voice channel, the base class has to be told as well as the field.
inline bool NullVideoMediaChannel::SetSend(bool s) {
  send = s;
  set_sending(s);
  return true;
}
// A null renderer is stored like another value, so the ssrc keeps an entry. SetCapturer differs:
// there null removes the entry. After both are called with ssrc 5 and null, renderers.count(5) is
// 1 and capturers.count(5) is 0.
inline bool NullVideoMediaChannel::SetRenderer(uint32_t ssrc, VideoRenderer* r) {
  renderers[ssrc] = r;
  return true;
}
inline bool NullVideoMediaChannel::SetCapturer(uint32_t ssrc, VideoCapturer* c) {
  if (c) {
    capturers[ssrc] = c;
  } else {
    capturers.erase(ssrc);
  }
  return true;
}
inline bool NullVideoMediaChannel::GetStats(VideoMediaInfo* info) {
  *info = VideoMediaInfo();
  return true;
}
inline bool NullVideoMediaChannel::SetOptions(uint32_t o) {
  options = o;
  return true;
}

// The engine keeps no pointer to the new channel, so deleting it is up to the caller. The same
// holds for the video channel and the sound clip below.
inline VoiceMediaChannel* NullMediaEngine::CreateChannel() {
  return new NullVoiceMediaChannel();
}
// The voice channel is ignored: the video channel returned has no link to it.
inline VideoMediaChannel* NullMediaEngine::CreateVideoChannel(
    VoiceMediaChannel*) {
  return new NullVideoMediaChannel();
}
inline SoundclipMedia* NullMediaEngine::CreateSoundclip() {
  return new NullSoundclipMedia();
}
// Null is accepted and clears the capturer; the one set before is dropped without being stopped or
// deleted.
inline bool NullMediaEngine::SetVideoCapturer(VideoCapturer* capturer) {
  capturer_ = capturer;
  return true;
}
inline bool NullMediaEngine::GetOutputVolume(int* level) {
  *level = volume_;
  return true;
}
// Both ends, 0 and 255, are valid. A value outside them, such as 256, is refused and
// GetOutputVolume goes on reporting the earlier level.
inline bool NullMediaEngine::SetOutputVolume(int level) {
  if (level < 0 || level > 255) return false;
  volume_ = level;
  return true;
}
inline CaptureResult NullMediaEngine::SetVideoCapture(bool capture) {
  // Nothing is captured here: the camera capturer, when set, is run by the
  // channel manager's caller.
  (void)capture;
  // The result is signalled as well as returned, so listeners and the direct caller get the same
  // answer, for starting and stopping alike.
  SignalVideoCaptureResult(CR_SUCCESS);
  return CR_SUCCESS;
}

}  // namespace phone

#endif  // VESK_SESSION_PHONE_NULLMEDIAENGINE_TESTUTIL_H_
