// Records the RTP packets that voice and video channels send and receive
// into RTP dump streams: one sink per direction and channel, attached to the
// channel's packet signals.

#ifndef VESK_SESSION_PHONE_MEDIARECORDER_H_
#define VESK_SESSION_PHONE_MEDIARECORDER_H_

#include <cstdint>
#include <map>
#include <memory>

#include "vesk/base/criticalsection.h"
#include "vesk/base/signals.h"
#include "vesk/session/phone/rtpdumpwriter.h"

namespace vesk_base {
class StreamInterface;
}

namespace phone {

class BaseChannel;
class VoiceChannel;
class VideoChannel;

// Writes the RTP packets of one signal into one stream. RTCP is never
// recorded.
class RtpDumpSink : public sig::has_slots<> {
 public:
  // Takes |stream| (may be null: the sink then never records).
  explicit RtpDumpSink(vesk_base::StreamInterface* stream);
  virtual ~RtpDumpSink();

  RtpDumpSink(const RtpDumpSink&) = delete;
  RtpDumpSink& operator=(const RtpDumpSink&) = delete;

  // Packets that would take the stream past |size| bytes are dropped.
  virtual void SetMaxSize(size_t size);
  // False when enabling a sink without a stream. Disabling flushes.
  virtual bool Enable(bool enable);
  virtual bool IsEnabled() const;
  virtual void OnPacket(const void* data, size_t size, bool rtcp);
  virtual void set_packet_filter(int filter);
  // Flushes the stream, if any.
  void Flush();
  // Stops recording and closes the stream.
  void Close();

 private:
  size_t max_size_ = 2147483647;
  bool recording_ = false;
  int packet_filter_ = PF_NONE;
  std::unique_ptr<vesk_base::StreamInterface> stream_;
  std::unique_ptr<RtpDumpWriter> writer_;
  mutable vesk_base::CriticalSection critical_section_;
};

class MediaRecorder {
 public:
  // Packet filters the application names (bits of the dump writer's
  // filter).
  enum { PF_NONE = 0, PF_RTPHEADER = 1, PF_RTPPACKET = 3, PF_ALL = 3 };
  // Sink types: 1 the wire signals (after protection / before
  // unprotection), anything else the plain ones.
  enum { SINK_PRE_CRYPTO = 0, SINK_POST_CRYPTO = 1 };

  MediaRecorder();
  virtual ~MediaRecorder();

  MediaRecorder(const MediaRecorder&) = delete;
  MediaRecorder& operator=(const MediaRecorder&) = delete;

  // Adds |channel| with a sink over each stream, each given |filter|. The
  // recorder takes the streams in every case. False for no channel or one
  // already added (the first entry stays).
  bool AddVoiceChannel(VoiceChannel* channel, vesk_base::StreamInterface* send_stream,
                       vesk_base::StreamInterface* recv_stream, int filter);
  bool AddVideoChannel(VideoChannel* channel, vesk_base::StreamInterface* send_stream,
                       vesk_base::StreamInterface* recv_stream, int filter);

  // As the application adds a call's channels: a null channel (a call
  // without that medium) records nothing and its streams are closed at
  // once (true); false for a null stream or a channel already added.
  virtual bool AddChannel(VoiceChannel* channel, vesk_base::StreamInterface* send_stream,
                          vesk_base::StreamInterface* recv_stream, int filter);
  virtual bool AddChannel(VideoChannel* channel, vesk_base::StreamInterface* send_stream,
                          vesk_base::StreamInterface* recv_stream, int filter);
  // Switches each direction's sink on or off at the channel's packet
  // signal of |sink_type|; false for an unknown channel. A video channel
  // recording whole packets is asked for a key frame in each direction
  // switched on.
  virtual bool EnableChannel(VoiceChannel* channel, bool enable_send, bool enable_recv,
                             int sink_type);
  virtual bool EnableChannel(VideoChannel* channel, bool enable_send, bool enable_recv,
                             int sink_type);
  // Flushes every sink's stream, send before receive.
  void FlushSinks();
  // Stops recording every added channel and closes its dump streams, so
  // that the dump files are complete once this returns. The channels are
  // not touched (they may be gone); the sinks leave their signals when the
  // recorder is destroyed.
  virtual void RemoveAllChannels();

 private:
  struct SinkPair {
    bool is_video = false;
    int filter = 0;
    std::unique_ptr<RtpDumpSink> send_sink;
    std::unique_ptr<RtpDumpSink> recv_sink;
  };

  bool Add(BaseChannel* channel, bool is_video, vesk_base::StreamInterface* send_stream,
           vesk_base::StreamInterface* recv_stream, int filter);
  bool AddCallChannel(BaseChannel* channel, bool is_video,
                      vesk_base::StreamInterface* send_stream,
                      vesk_base::StreamInterface* recv_stream, int filter);
  bool Enable(BaseChannel* channel, bool enable_send, bool enable_recv, int sink_type);

  vesk_base::CriticalSection critical_section_;
  std::map<BaseChannel*, std::unique_ptr<SinkPair>> sinks_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MEDIARECORDER_H_
