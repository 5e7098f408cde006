// How much audio a sound-server stream keeps between its client and the
// device, and what it asks the server for (soundserverstream.h).
//
// Periods are 10 ms. A speaker's stream keeps its client's buffer (two
// periods) and, step by step, more: each run of underruns that starts
// raises it a period (up to kMostSteps), and a minute without one lowers it
// a period again. What the server is asked for follows the step: a target
// fill of the whole (the server splits it between its queue and the
// device), requests of half a period, a period before it plays. What it
// grants is what the stream runs on: a grant of more than the step keeps
// more, whatever the step. A microphone's stream asks for fragments of a
// period and takes what the server grants.
//
// No clock of its own: every call says when it is, so that the steps can be
// tried on any time line.
#ifndef PLATFORM_AUDIO_SOUNDSERVERLATENCY_H_
#define PLATFORM_AUDIO_SOUNDSERVERLATENCY_H_

#include <cstdint>
#include <string>

#include "platform/audio/virtualaudio.h"

namespace platform {

class SoundServerLatency {
 public:
  // A stream's buffer on the server, in frames.
  struct Attributes {
    // Render: the whole fill the server aims at, its device's share
    // included; capture: the fragments it hands over.
    uint32_t target = 0;
    // Render: the least the server asks for at a time.
    uint32_t request = 0;
    // Render: what the server holds before it starts (or starts again).
    uint32_t prebuffer = 0;
    bool operator==(const Attributes& o) const {
      return target == o.target && request == o.request &&
             prebuffer == o.prebuffer;
    }
    bool operator!=(const Attributes& o) const { return !(*this == o); }
  };

  enum class Change {
    kNone,
    kRaised,       // a step up as underruns start (worth a line)
    kRaisedAgain,  // another step up while they go on
    kLowered,      // a step down after a quiet minute
  };

  static constexpr uint64_t kQuietNs = 60ull * 1000 * 1000 * 1000;
  // 200 ms over the client's buffer at most.
  static constexpr uint32_t kMostSteps = 20;

  // |buffer_frames|: the client's buffer (render) at |rate| Hz.
  SoundServerLatency(AudioFlow flow, uint32_t rate, uint32_t buffer_frames);

  uint32_t period() const { return period_; }
  uint32_t step() const { return step_; }

  // What to ask the server for at the current step.
  Attributes Asked() const;
  // What the server granted, its device's latency (render: the frames it
  // plays ahead; capture: those it holds) included in |target|.
  void Grant(const Attributes& granted);
  const Attributes& granted() const { return granted_; }
  // Whether the grant takes more than was asked (a millisecond's rounding
  // aside).
  bool GrantDiffers() const;
  // "a target of 20 ms, requests of 5 ms, 10 ms before it plays"
  // (capture: "fragments of 10 ms").
  std::string Describe(const Attributes& a) const;

  // Render: the frames the stream keeps written and not yet played (at
  // least the client's buffer), and those of them kept with the server
  // beyond what the client is told is in its buffer.
  uint32_t KeptFrames() const;
  uint32_t HiddenFrames() const;
  // Render: what a client with |capacity| frames of buffer is told it has
  // queued, of the |ring| frames it wrote that wait to go to the server and
  // the |at_server| the server holds unplayed, |hidden| of which the stream
  // keeps beyond the client's buffer. Never less than the ring holds: the
  // ring takes no more than its room, and a client told of more room than
  // that would count audio written that never was (the server holds less
  // than the hidden frames after an underrun, or a raise, until the ring's
  // audio reaches it).
  static uint32_t ClientQueued(uint32_t ring, uint64_t at_server,
                               uint32_t hidden, uint32_t capacity);

  // A run of underruns started at |now_ns|.
  Change OnUnderrun(uint64_t now_ns);
  // Time passed to |now_ns|: kLowered when a step comes down.
  Change OnTime(uint64_t now_ns);

 private:
  uint32_t Ms(uint32_t frames) const;

  const AudioFlow flow_;
  const uint32_t rate_;
  const uint32_t period_;
  const uint32_t buffer_;
  uint32_t step_ = 0;
  Attributes granted_;
  bool raising_ = false;  // in a spell of raises not yet lowered
  // The last underrun or change of step, which a quiet minute follows.
  uint64_t lastEventNs_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_AUDIO_SOUNDSERVERLATENCY_H_
