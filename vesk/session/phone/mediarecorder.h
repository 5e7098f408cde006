// Records the RTP packets of voice and video channels into dump streams, one
// writer per direction and channel.

#ifndef VESK_SESSION_PHONE_MEDIARECORDER_H_
#define VESK_SESSION_PHONE_MEDIARECORDER_H_

#include <map>
#include <memory>

#include "vesk/base/criticalsection.h"

namespace vesk_base {
class StreamInterface;
}

namespace phone {

class VoiceChannel;
class VideoChannel;

class MediaRecorder {
 public:
  // Packet filters: what of each packet is written.
  enum { PF_NONE = 0, PF_RTPHEADER = 1, PF_RTPPACKET = 2, PF_ALL = 3 };
  // Packet sinks of a channel a writer attaches to.
  enum { SINK_PRE_CRYPTO = 0, SINK_POST_CRYPTO = 1 };

  MediaRecorder();
  virtual ~MediaRecorder();

  MediaRecorder(const MediaRecorder&) = delete;
  MediaRecorder& operator=(const MediaRecorder&) = delete;

  // Adds |channel| with a dump writer on each stream. The recorder takes the
  // two streams in every case (refused, they are deleted). A null channel
  // (a call without that medium) records nothing: its streams are closed at
  // once. False for a null stream or a channel already added; the caller
  // then deletes the recorder.
  virtual bool AddChannel(VoiceChannel* channel,
                          vesk_base::StreamInterface* send_stream,
                          vesk_base::StreamInterface* recv_stream,
                          int filter);
  virtual bool AddChannel(VideoChannel* channel,
                          vesk_base::StreamInterface* send_stream,
                          vesk_base::StreamInterface* recv_stream,
                          int filter);
  // Switches each direction's writer on or off at the channel's packet sink
  // of |sink_type|; false when the channel was never added.
  virtual bool EnableChannel(VoiceChannel* channel, bool enable_send,
                             bool enable_recv, int sink_type);
  virtual bool EnableChannel(VideoChannel* channel, bool enable_send,
                             bool enable_recv, int sink_type);
  // Stops recording every added channel and closes its dump streams, so
  // that the dump files are complete once this returns.
  virtual void RemoveAllChannels();

 private:
  struct Recording;

  bool Add(const void* channel, vesk_base::StreamInterface* send_stream,
           vesk_base::StreamInterface* recv_stream, int filter);
  bool Enable(const void* channel, bool enable_send, bool enable_recv,
              int sink_type);

  vesk_base::CriticalSection crit_;
  std::map<const void*, std::unique_ptr<Recording>> recordings_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_MEDIARECORDER_H_
