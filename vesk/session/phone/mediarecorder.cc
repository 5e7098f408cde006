#include "vesk/session/phone/mediarecorder.h"

#include "vesk/base/stream.h"

namespace phone {

// One added channel: its two dump streams and what is switched on. The
// packet sinks of the channels attach here once the channels carry media.
struct MediaRecorder::Recording {
  std::unique_ptr<vesk_base::StreamInterface> send_stream;
  std::unique_ptr<vesk_base::StreamInterface> recv_stream;
  int filter = PF_NONE;
  bool send_enabled = false;
  bool recv_enabled = false;
  int sink_type = SINK_PRE_CRYPTO;
};

MediaRecorder::MediaRecorder() = default;

MediaRecorder::~MediaRecorder() { RemoveAllChannels(); }

bool MediaRecorder::AddChannel(VoiceChannel* channel,
                               vesk_base::StreamInterface* send_stream,
                               vesk_base::StreamInterface* recv_stream,
                               int filter) {
  return Add(channel, send_stream, recv_stream, filter);
}

bool MediaRecorder::AddChannel(VideoChannel* channel,
                               vesk_base::StreamInterface* send_stream,
                               vesk_base::StreamInterface* recv_stream,
                               int filter) {
  return Add(channel, send_stream, recv_stream, filter);
}

bool MediaRecorder::EnableChannel(VoiceChannel* channel, bool enable_send,
                                  bool enable_recv, int sink_type) {
  return Enable(channel, enable_send, enable_recv, sink_type);
}

bool MediaRecorder::EnableChannel(VideoChannel* channel, bool enable_send,
                                  bool enable_recv, int sink_type) {
  return Enable(channel, enable_send, enable_recv, sink_type);
}

void MediaRecorder::RemoveAllChannels() {
  std::map<const void*, std::unique_ptr<Recording>> removed;
  {
    vesk_base::CritScope cs(&crit_);
    removed.swap(recordings_);
  }
  // Closing outside the lock: a stream may write out buffered bytes.
  for (auto& entry : removed) {
    if (entry.second->send_stream) entry.second->send_stream->Close();
    if (entry.second->recv_stream) entry.second->recv_stream->Close();
  }
}

bool MediaRecorder::Add(const void* channel,
                        vesk_base::StreamInterface* send_stream,
                        vesk_base::StreamInterface* recv_stream, int filter) {
  std::unique_ptr<Recording> recording(new Recording);
  recording->send_stream.reset(send_stream);
  recording->recv_stream.reset(recv_stream);
  recording->filter = filter;
  if (!send_stream || !recv_stream) return false;
  if (!channel) {
    recording->send_stream->Close();
    recording->recv_stream->Close();
    return true;
  }
  vesk_base::CritScope cs(&crit_);
  if (recordings_.count(channel)) return false;
  recordings_[channel] = std::move(recording);
  return true;
}

bool MediaRecorder::Enable(const void* channel, bool enable_send,
                           bool enable_recv, int sink_type) {
  vesk_base::CritScope cs(&crit_);
  auto it = recordings_.find(channel);
  if (it == recordings_.end()) return false;
  it->second->send_enabled = enable_send;
  it->second->recv_enabled = enable_recv;
  it->second->sink_type = sink_type;
  return true;
}

}  // namespace phone
