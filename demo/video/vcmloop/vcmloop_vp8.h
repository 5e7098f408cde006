// The VP8 leg of vcmloop: the synthetic moving pattern through two coding
// modules with the VP8 coders over a lossy RTP path.
#ifndef DEMO_VIDEO_VCMLOOP_VCMLOOP_VP8_H_
#define DEMO_VIDEO_VCMLOOP_VCMLOOP_VP8_H_

#include <cstdint>

struct Vp8LoopOptions {
  int seconds = 10;
  double loss = 5.0;  // percent of media packets
  int64_t jitterMs = 20;
  uint32_t seed = 1;
  bool nack = true;
  int layers = 1;
  bool feedback = false;
  uint32_t startKbps = 300;
  uint32_t rateKbps = 500;  // what the channel offers from the first second
  bool qm = false;  // at 100 kbit/s, following the quality mode's choices
};

int RunVp8Loop(const Vp8LoopOptions& options);

#endif  // DEMO_VIDEO_VCMLOOP_VCMLOOP_VP8_H_
