// What both legs of vcmloop run on: the two coding modules and the RTP path
// on one process thread, packets delivered on the real clock and a decoding
// thread looping Decode(50); and the channel as the sender's RTCP reports
// tell it.
#ifndef DEMO_VIDEO_VCMLOOP_VCMLOOP_RUN_H_
#define DEMO_VIDEO_VCMLOOP_VCMLOOP_RUN_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "morva/system/processthread.h"
#include "morva/video_modules/video_coding/test/vcmrtppath.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"

class VcmLoopRun {
 public:
  VcmLoopRun(morva::VideoCodingModule* sender,
             morva::VideoCodingModule* receiver,
             morva::vcmtest::VCMRtpPath* path);
  // Stops what still runs.
  ~VcmLoopRun();
  void Stop();

 private:
  morva::VideoCodingModule* sender_;
  morva::VideoCodingModule* receiver_;
  morva::vcmtest::VCMRtpPath* path_;
  std::unique_ptr<morva::ProcessThread> process_;
  std::atomic<bool> decoding_{true};
  std::thread decoder_;
  bool running_ = true;
};

// The loss (of 255) and round trip the sender's latest RTCP report gives;
// |rttMs| stays as it is without one.
void VcmLoopChannelReport(morva::RtpRtcp& sender, uint8_t* fractionLost,
                          uint32_t* rttMs);

#endif  // DEMO_VIDEO_VCMLOOP_VCMLOOP_RUN_H_
