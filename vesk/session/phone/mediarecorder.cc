/*
 * Each added channel gets a pair of sinks, one per direction, which turn the packets of the
 * channel's signals into dump records. Adding a channel only stores the pair; enabling it creates
 * the dump writers and connects the sinks to the signal of the chosen type. From then on packets
 * go straight to the sink, not through the recorder. That is why each sink has a lock of its own,
 * while the recorder's lock guards the map of pairs.
 */
#include "vesk/session/phone/mediarecorder.h"

#include "vesk/base/stream.h"
#include "vesk/session/phone/videochannel.h"
#include "vesk/session/phone/voicechannel.h"

namespace phone {

RtpDumpSink::RtpDumpSink(vesk_base::StreamInterface* stream) : stream_(stream) {}

RtpDumpSink::~RtpDumpSink() = default;

void RtpDumpSink::SetMaxSize(size_t size) {
  vesk_base::CritScope cs(&critical_section_);
  max_size_ = size;
}

// The writer is created at the first successful enable and kept when recording is switched off, so
// switching it on again continues the same dump.
bool RtpDumpSink::Enable(bool enable) {
  vesk_base::CritScope cs(&critical_section_);
  recording_ = enable;
  if (!enable) {
    if (stream_) stream_->Flush();
  } else if (!writer_) {
    if (!stream_) {
      // Not left recording: IsEnabled would answer true for a sink that
      // can write nothing.
      recording_ = false;
      return false;
    }
    writer_ = std::make_unique<RtpDumpWriter>(stream_.get());
    // The filter is usually set before a writer exists, as Add does, so the stored value is handed
    // over here.
    writer_->set_packet_filter(packet_filter_);
  }
  return true;
}

bool RtpDumpSink::IsEnabled() const {
  vesk_base::CritScope cs(&critical_section_);
  return recording_;
}

void RtpDumpSink::OnPacket(const void* data, size_t size, bool rtcp) {
  vesk_base::CritScope cs(&critical_section_);
  if (!recording_ || !writer_ || rtcp) return;
  size_t current_size = 0;
  stream_->GetPosition(&current_size);
  // The record header counts too: with a limit of 1000 and the stream at 900, a 100-byte packet is
  // dropped. The full packet size is used whatever the filter. Recording stays on after a drop, so
  // a smaller packet can still fit later.
  if (current_size + size + kRtpDumpRecordHeaderSize <= max_size_) {
    writer_->WriteRtpPacket(data, size);
  }
}

void RtpDumpSink::set_packet_filter(int filter) {
  vesk_base::CritScope cs(&critical_section_);
  packet_filter_ = filter;
  if (writer_) writer_->set_packet_filter(filter);
}

void RtpDumpSink::Flush() {
  vesk_base::CritScope cs(&critical_section_);
  if (stream_) stream_->Flush();
}

void RtpDumpSink::Close() {
  vesk_base::CritScope cs(&critical_section_);
  recording_ = false;
  // The writer was given a plain pointer to the stream, so it goes before the stream is closed.
  writer_.reset();
  if (stream_) stream_->Close();
}

MediaRecorder::MediaRecorder() = default;

MediaRecorder::~MediaRecorder() {
  vesk_base::CritScope cs(&critical_section_);
  for (auto& entry : sinks_) {
    entry.second->recv_sink.reset();
    entry.second->send_sink.reset();
  }
  sinks_.clear();
}

bool MediaRecorder::AddVoiceChannel(VoiceChannel* channel,
                                    vesk_base::StreamInterface* send_stream,
                                    vesk_base::StreamInterface* recv_stream, int filter) {
  return Add(channel, false, send_stream, recv_stream, filter);
}

bool MediaRecorder::AddVideoChannel(VideoChannel* channel,
                                    vesk_base::StreamInterface* send_stream,
                                    vesk_base::StreamInterface* recv_stream, int filter) {
  return Add(channel, true, send_stream, recv_stream, filter);
}

bool MediaRecorder::AddChannel(VoiceChannel* channel, vesk_base::StreamInterface* send_stream,
                               vesk_base::StreamInterface* recv_stream, int filter) {
  return AddCallChannel(channel, false, send_stream, recv_stream, filter);
}

bool MediaRecorder::AddChannel(VideoChannel* channel, vesk_base::StreamInterface* send_stream,
                               vesk_base::StreamInterface* recv_stream, int filter) {
  return AddCallChannel(channel, true, send_stream, recv_stream, filter);
}

bool MediaRecorder::AddCallChannel(BaseChannel* channel, bool is_video,
                                   vesk_base::StreamInterface* send_stream,
                                   vesk_base::StreamInterface* recv_stream, int filter) {
  if (channel == nullptr || send_stream == nullptr || recv_stream == nullptr) {
    // Nothing to record: the streams are closed (and freed) here.
    RtpDumpSink(send_stream).Close();
    RtpDumpSink(recv_stream).Close();
    // Only a missing channel counts as success here: a null channel with two streams gives true,
    // while a null stream gives false whether or not there is a channel.
    return channel == nullptr && send_stream != nullptr && recv_stream != nullptr;
  }
  return Add(channel, is_video, send_stream, recv_stream, filter);
}

bool MediaRecorder::EnableChannel(VoiceChannel* channel, bool enable_send, bool enable_recv,
                                  int sink_type) {
  return Enable(channel, enable_send, enable_recv, sink_type);
}

bool MediaRecorder::EnableChannel(VideoChannel* channel, bool enable_send, bool enable_recv,
                                  int sink_type) {
  return Enable(channel, enable_send, enable_recv, sink_type);
}

bool MediaRecorder::Add(BaseChannel* channel, bool is_video,
                        vesk_base::StreamInterface* send_stream,
                        vesk_base::StreamInterface* recv_stream, int filter) {
  // The pair owns both streams before anything can be refused. It is also declared ahead of the
  // lock, so on a refusal the lock is released first and the sinks are destroyed after it.
  auto pair = std::make_unique<SinkPair>();
  pair->is_video = is_video;
  pair->filter = filter;
  pair->send_sink = std::make_unique<RtpDumpSink>(send_stream);
  pair->recv_sink = std::make_unique<RtpDumpSink>(recv_stream);
  pair->send_sink->set_packet_filter(filter);
  pair->recv_sink->set_packet_filter(filter);
  vesk_base::CritScope cs(&critical_section_);
  // A refused channel's sinks go here, and with them the streams given: no
  // one else holds them, and they would stay open, never freed.
  if (channel == nullptr || sinks_.count(channel)) return false;
  sinks_[channel] = std::move(pair);
  return true;
}

bool MediaRecorder::Enable(BaseChannel* channel, bool enable_send, bool enable_recv,
                           int sink_type) {
  vesk_base::CritScope cs(&critical_section_);
  auto it = sinks_.find(channel);
  // Add refuses a null channel, so null is never a key and the channel pointer can be used below
  // this check.
  if (it == sinks_.end()) return false;
  SinkPair* pair = it->second.get();
  const SinkType type = sink_type == SINK_POST_CRYPTO ? phone::SINK_POST_CRYPTO
                                                      : phone::SINK_PRE_CRYPTO;
  // The sink is switched on before it is connected; in the other order OnPacket could drop the
  // first packets. A disable should name the same sink type as the enable, because the type also
  // selects the signal to leave.
  pair->send_sink->Enable(enable_send);
  if (enable_send) {
    channel->RegisterSendSink(pair->send_sink.get(), &RtpDumpSink::OnPacket, type);
  } else {
    channel->RemoveSendSink(pair->send_sink.get(), type);
  }
  pair->recv_sink->Enable(enable_recv);
  if (enable_recv) {
    channel->RegisterRecvSink(pair->recv_sink.get(), &RtpDumpSink::OnPacket, type);
  } else {
    channel->RemoveRecvSink(pair->recv_sink.get(), type);
  }
  // A video file is only useful from a decodable picture on.
  if (pair->is_video && (pair->filter & PF_RTPPACKET) == PF_RTPPACKET) {
    // Both filter bits are needed: PF_RTPHEADER gives 1 & 3 = 1 and is skipped, PF_ALL gives 3 and
    // passes. The cast relies on is_video, which was set when the channel was added. The requests
    // come after the sinks are connected, so that the key frame itself can be recorded.
    VideoChannel* video = static_cast<VideoChannel*>(channel);
    if (enable_send) video->SendIntraFrame();
    if (enable_recv) video->RequestIntraFrame();
  }
  return true;
}

void MediaRecorder::FlushSinks() {
  vesk_base::CritScope cs(&critical_section_);
  for (auto& entry : sinks_) {
    entry.second->send_sink->Flush();
    entry.second->recv_sink->Flush();
  }
}

void MediaRecorder::RemoveAllChannels() {
  vesk_base::CritScope cs(&critical_section_);
  for (auto& entry : sinks_) {
    entry.second->send_sink->Close();
    entry.second->recv_sink->Close();
  }
  // With the map empty, enabling one of these channels returns false until it is added again.
  sinks_.clear();
}

}  // namespace phone
