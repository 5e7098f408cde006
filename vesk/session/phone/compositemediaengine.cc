#include "vesk/session/phone/compositemediaengine.h"

namespace phone {

bool NullVoiceMediaChannel::SetRecvCodecs(const std::vector<AudioCodec>& c) {
  recv_codecs = c;
  return true;
}
bool NullVoiceMediaChannel::SetSendCodecs(const std::vector<AudioCodec>& c) {
  send_codecs = c;
  return true;
}
bool NullVoiceMediaChannel::SetPlayout(bool p) {
  playout = p;
  return true;
}
bool NullVoiceMediaChannel::SetSend(SendFlags f) {
  send = f;
  set_sending(f != SEND_NOTHING);
  return true;
}
bool NullVoiceMediaChannel::GetActiveStreams(
    std::vector<std::pair<uint32_t, int>>* actives) {
  actives->clear();
  return true;
}
bool NullVoiceMediaChannel::GetOutputScaling(uint32_t, double* l, double* r) {
  *l = 1.0;
  *r = 1.0;
  return true;
}
bool NullVoiceMediaChannel::GetStats(VoiceMediaInfo* info) {
  *info = VoiceMediaInfo();
  return true;
}
bool NullVoiceMediaChannel::SetOptions(const AudioOptions& o) {
  options = o;
  return true;
}
bool NullVoiceMediaChannel::GetOptions(AudioOptions* o) const {
  *o = options;
  return true;
}

bool NullVideoMediaChannel::SetRecvCodecs(const std::vector<VideoCodec>& c) {
  recv_codecs = c;
  return true;
}
bool NullVideoMediaChannel::SetSendCodecs(const std::vector<VideoCodec>& c) {
  send_codecs = c;
  return true;
}
bool NullVideoMediaChannel::SetSendStreamFormat(uint32_t ssrc,
                                                const VideoFormat& format) {
  send_formats[ssrc] = format;
  return true;
}
bool NullVideoMediaChannel::SetRender(bool r) {
  render = r;
  return true;
}
bool NullVideoMediaChannel::SetSend(bool s) {
  send = s;
  set_sending(s);
  return true;
}
bool NullVideoMediaChannel::SetRenderer(uint32_t ssrc, VideoRenderer* r) {
  renderers[ssrc] = r;
  return true;
}
bool NullVideoMediaChannel::SetCapturer(uint32_t ssrc, VideoCapturer* c) {
  if (c) {
    capturers[ssrc] = c;
  } else {
    capturers.erase(ssrc);
  }
  return true;
}
bool NullVideoMediaChannel::GetStats(VideoMediaInfo* info) {
  *info = VideoMediaInfo();
  return true;
}
bool NullVideoMediaChannel::SetOptions(uint32_t o) {
  options = o;
  return true;
}

VoiceMediaChannel* CompositeMediaEngine::CreateChannel() {
  return new NullVoiceMediaChannel();
}
VideoMediaChannel* CompositeMediaEngine::CreateVideoChannel(
    VoiceMediaChannel*) {
  return new NullVideoMediaChannel();
}
SoundclipMedia* CompositeMediaEngine::CreateSoundclip() {
  return new NullSoundclipMedia();
}
bool CompositeMediaEngine::SetVideoCapturer(VideoCapturer* capturer) {
  capturer_ = capturer;
  return true;
}
bool CompositeMediaEngine::GetOutputVolume(int* level) {
  *level = volume_;
  return true;
}
bool CompositeMediaEngine::SetOutputVolume(int level) {
  if (level < 0 || level > 255) return false;
  volume_ = level;
  return true;
}
CaptureResult CompositeMediaEngine::SetVideoCapture(bool capture) {
  // Nothing is captured here: the camera capturer, when set, is run by the
  // channel manager's caller.
  (void)capture;
  SignalVideoCaptureResult(CR_SUCCESS);
  return CR_SUCCESS;
}

MediaEngineInterface* CreateCompositeMediaEngine() {
  return new CompositeMediaEngine();
}

}  // namespace phone
