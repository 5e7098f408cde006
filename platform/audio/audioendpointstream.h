// A client's stream on one audio endpoint, as the device interfaces (the
// Core Audio clients and the wave streams) use it, whoever serves the
// endpoint: the virtual audio engine or the machine's sound server.
//
// Frames are interleaved 16-bit samples of the stream's own layout. The tick
// callback runs on the endpoint's own thread each time the endpoint has
// moved audio: it must not block, and after SetTickCallback returns the old
// callback is not running and is not called again.
#ifndef PLATFORM_AUDIO_AUDIOENDPOINTSTREAM_H_
#define PLATFORM_AUDIO_AUDIOENDPOINTSTREAM_H_

#include <cstdint>
#include <functional>

namespace platform {

class AudioEndpointStream {
 public:
  virtual ~AudioEndpointStream() = default;

  // The frames the stream holds at most between the client and the
  // endpoint.
  virtual uint32_t ring_frames() const = 0;
  // Render: queues up to |frames| frames; returns those taken.
  virtual uint32_t Write(const int16_t* samples, uint32_t frames) = 0;
  // Capture: takes up to |frames| frames; returns those read.
  virtual uint32_t Read(int16_t* samples, uint32_t frames) = 0;
  // Render: frames written and not yet played; capture: frames ready.
  virtual uint32_t Queued() const = 0;

  virtual void SetTickCallback(std::function<void()> callback) = 0;
  // False when the stream cannot run (already running, or its endpoint
  // is gone).
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  virtual bool running() const = 0;

  // Render: frames played; capture: frames captured into the stream.
  virtual uint64_t position() const = 0;
  // The device clock's position (what the audio clock interfaces tell):
  // render, the frames of every period the endpoint has started to play,
  // as an endpoint that takes its client's audio a period at a time counts
  // them, so that the time a client's newest block waits to be played is
  // what it wrote beyond it; capture, position().
  virtual uint64_t device_position() const { return position(); }
  // Render: frames played as silence because the client wrote too little
  // (counted in position()).
  virtual uint64_t underrun_frames() const = 0;
  // Capture: frames dropped because the client read too little.
  virtual uint64_t overrun_frames() const = 0;

  // The endpoint's own latency beyond the frames Queued() counts, in
  // nanoseconds: render, from the last frame taken from the stream to the
  // instant it is heard; capture, from the instant a frame was captured to
  // when it became ready. 0 when the endpoint has none.
  virtual int64_t EndpointLatencyNanos() const { return 0; }
  // True once the endpoint has gone (removed, or its server lost): the
  // stream moves no more audio.
  virtual bool Failed() const { return false; }
};

}  // namespace platform

#endif  // PLATFORM_AUDIO_AUDIOENDPOINTSTREAM_H_
