/*
 * Keeps a video channel in step with a voice channel by delaying whichever stream plays too early.
 * Process runs about once a second: it reads both playout delays, adds the difference in network
 * delay taken from the RTCP sender reports, and moves one stream's extra delay by a limited step.
 * The result goes to the voice engine and the video coding module as minimum playout delays.
 * ConfigureSync binds the voice channel beforehand, and without one Process only traces the video
 * delay. The extra delays and the last direction carry over from round to round, all under one
 * lock.
 */
#include "morva/video_engine/viesyncmodule.h"

#include <algorithm>

#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/system/ticktime.h"
#include "morva/system/trace.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"
#include "morva/voice_engine/voe_video_sync.h"

namespace morva {

namespace {
constexpr int64_t kViESyncIntervalMs = 1000;
constexpr int kViESyncMinAudioDelayMs = 40;
constexpr int kViESyncMaxNetworkDiffMs = 1000;
// The most an extra delay moves in one round, so that a large difference is worked off gradually.
constexpr int kViESyncMaxChangeMs = 80;
constexpr int kViESyncMaxDelayMs = 1500;
// 2^32 / 1000 as the nearest single-precision value.
constexpr double kViESyncNtpFracPerMs = 4294967.5;

// Each fraction is converted before subtracting, so a smaller first value gives a negative result
// where unsigned arithmetic would wrap. Half a second against three quarters gives about -250. The
// result stays between -999 and 999.
int ViESyncFracDiffMs(uint32_t a, uint32_t b) {
  return static_cast<int>(a / kViESyncNtpFracPerMs - b / kViESyncNtpFracPerMs);
}
}  // namespace

ViESyncModule::ViESyncModule(int id, VideoCodingModule& vcm)
    : dataCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      id_(id),
      vcm_(vcm),
      lastSyncTime_(TickTime::Now()) {}

ViESyncModule::~ViESyncModule() = default;

// A null interface unbinds the voice channel, which is an error only if the caller also named a
// channel. The pointers are kept, not owned. Process holds the same lock while it uses them, so
// the old ones are out of use once this returns.
int ViESyncModule::ConfigureSync(int voiceChannelId,
                                 VoEVideoSync* voeSyncInterface,
                                 RtpRtcp* videoRtcpModule) {
  CriticalSectionScoped cs(dataCritsect_.get());
  voiceChannelId_ = voiceChannelId;
  voiceSyncInterface_ = voeSyncInterface;
  videoRtcpModule_ = videoRtcpModule;
  if (!voeSyncInterface) {
    voiceChannelId_ = -1;
    if (voiceChannelId >= 0)
      return -1;  // a channel to bind without an interface
  }
  return 0;
}

int ViESyncModule::VoiceChannel() {
  CriticalSectionScoped cs(dataCritsect_.get());
  return voiceChannelId_;
}

// Gives the video's transit time minus the audio's, in milliseconds. The clocks of sender and
// receiver need not agree, as their offset cancels out. For video sent at 10.0 s and received at
// 10.3, and audio sent at 12.0 and received at 12.1, the seconds cancel and the fractions give
// about 200: the video took longer.
int ViESyncModule::NetworkDelayDiff(uint32_t videoNtpSecs,
                                    uint32_t videoNtpFrac,
                                    uint32_t videoRcvSecs,
                                    uint32_t videoRcvFrac,
                                    uint32_t audioNtpSecs,
                                    uint32_t audioNtpFrac,
                                    uint32_t audioRcvSecs,
                                    uint32_t audioRcvFrac) {
  // Widened to 64 bits first, so that the unsigned seconds can't wrap when the video's value is
  // the larger.
  const int64_t secondsDiff =
      (static_cast<int64_t>(audioNtpSecs) - videoNtpSecs) -
      (static_cast<int64_t>(audioRcvSecs) - videoRcvSecs);
  // Clamp far differences so the result stays out of range without
  // overflowing: formed in milliseconds as they stand, a difference of more
  // than about 2 million seconds wraps in 32 bits and could land within the
  // range that is taken as a valid delay.
  if (secondsDiff > 1000 || secondsDiff < -1000)
    return secondsDiff > 0 ? kViESyncMaxNetworkDiffMs + 1
                           : -kViESyncMaxNetworkDiffMs - 1;
  return static_cast<int>(1000 * secondsDiff) +
         ViESyncFracDiffMs(audioNtpFrac, videoNtpFrac) -
         ViESyncFracDiffMs(audioRcvFrac, videoRcvFrac);
}

int32_t ViESyncModule::ChangeUniqueId(const int32_t /*id*/) { return 0; }

// Goes negative when a round is overdue: 300 ms after the last one it gives 700, after 1200 ms it
// gives -200.
int32_t ViESyncModule::TimeUntilNextProcess() {
  CriticalSectionScoped cs(dataCritsect_.get());
  return static_cast<int32_t>(kViESyncIntervalMs -
                              (TickTime::Now() - lastSyncTime_));
}

int32_t ViESyncModule::Process() {
  CriticalSectionScoped cs(dataCritsect_.get());
  // Set before the early returns below, so that a skipped round also waits the full interval.
  lastSyncTime_ = TickTime::Now();

  const int totalVideoDelayMs = vcm_.Delay();
  Trace::Add(kTraceDebugInfo, kTraceVideo, id_,
             "Video delay (JB + decoder) is %d ms", totalVideoDelayMs);
  if (voiceChannelId_ == -1 || voiceSyncInterface_ == nullptr)
    return 0;

  int currentAudioDelayMs = 0;
  if (voiceSyncInterface_->GetDelayEstimate(voiceChannelId_,
                                            currentAudioDelayMs) != 0) {
    Trace::Add(kTraceStream, kTraceVideo, id_,
               "%s: VE_GetDelayEstimate error for voice_channel %d",
               "morva::ViESyncModule::Process", voiceChannelId_);
    return 0;
  }
  // A round skipped here or at the checks below leaves both streams' delays as the previous round
  // set them.
  if (currentAudioDelayMs < kViESyncMinAudioDelayMs) {
    Trace::Add(kTraceDebugInfo, kTraceVideo, id_,
               "A/V Sync: Audio delay < 40, skipping.");
    return 0;
  }

  RtpRtcp* voiceRtpRtcp = nullptr;
  if (voiceSyncInterface_->GetRtpRtcp(voiceChannelId_, voiceRtpRtcp) != 0 ||
      voiceRtpRtcp == nullptr || videoRtcpModule_ == nullptr)
    return 0;
  uint32_t videoNtpSecs = 0, videoNtpFrac = 0, videoRcvSecs = 0,
           videoRcvFrac = 0;
  if (videoRtcpModule_->RemoteNTP(&videoNtpSecs, &videoNtpFrac, &videoRcvSecs,
                                  &videoRcvFrac) != 0)
    return 0;
  uint32_t audioNtpSecs = 0, audioNtpFrac = 0, audioRcvSecs = 0,
           audioRcvFrac = 0;
  if (voiceRtpRtcp->RemoteNTP(&audioNtpSecs, &audioNtpFrac, &audioRcvSecs,
                              &audioRcvFrac) != 0)
    return 0;

  // The difference of the two streams' network delays, from a sender report
  // on each. Taken from one report and the zeros of a stream that has none
  // yet, the formula gives that one stream's own transit time (a video
  // report arrives within a second, the voice's first after some five):
  // over a 150 ms link the voice was held back 150 ms more each round and
  // released again once its report came, stretching speech by seconds. The
  // difference counts only with both reports, as 0 before (as without any).
  const bool videoReport = videoNtpSecs != 0 || videoNtpFrac != 0;
  const bool audioReport = audioNtpSecs != 0 || audioNtpFrac != 0;
  const int networkDelayMs =
      videoReport && audioReport
          ? NetworkDelayDiff(videoNtpSecs, videoNtpFrac, videoRcvSecs,
                             videoRcvFrac, audioNtpSecs, audioNtpFrac,
                             audioRcvSecs, audioRcvFrac)
          : 0;
  // Exactly 1000 either way still counts. NetworkDelayDiff marks a far difference with 1001 or
  // -1001, which ends the round here.
  if (networkDelayMs < -kViESyncMaxNetworkDiffMs ||
      networkDelayMs > kViESyncMaxNetworkDiffMs)
    return 0;
  networkDelayMs_ = networkDelayMs;

  Trace::Add(kTraceDebugInfo, kTraceVideo, id_,
             "Audio delay is: %d for voice channel: %d", currentAudioDelayMs,
             voiceChannelId_);
  Trace::Add(kTraceDebugInfo, kTraceVideo, id_,
             "Network delay diff is: %d for voice channel: %d",
             networkDelayMs_, voiceChannelId_);
  // Positive when the video plays later than the audio. With a video delay of 200, a network
  // difference of 50 and an audio delay of 120, it is 130.
  const int currentDiffMs =
      totalVideoDelayMs + networkDelayMs_ - currentAudioDelayMs;
  Trace::Add(kTraceDebugInfo, kTraceVideo, id_,
             "Current diff is: %d for audio channel: %d", currentDiffMs,
             voiceChannelId_);

  int videoDelayMs = 0;
  const int half = currentDiffMs / 2;
  if (currentDiffMs > 0) {
    // The video is played later than the audio.
    if (extraVideoDelayMs_ > 0) {
      // Delay added to the video earlier is withdrawn before the audio is held back, at most 80 ms
      // a round. With a last target of 300 and an actual delay of 100, the targets run 220, 140
      // and then 100, where the extra is 0.
      if (totalVideoDelayMs < lastVideoDelayMs_ - kViESyncMaxChangeMs) {
        videoDelayMs = lastVideoDelayMs_ - kViESyncMaxChangeMs;
        extraVideoDelayMs_ = videoDelayMs - totalVideoDelayMs;
      } else {
        videoDelayMs = totalVideoDelayMs;
        extraVideoDelayMs_ = 0;
      }
      extraAudioDelayMs_ = 0;
      lastSyncDirection_ = -1;
      lastVideoDelayMs_ = videoDelayMs;
    } else if (lastSyncDirection_ >= 0) {
      // Adds half the difference, at most 80: a difference of 100 adds 50, one of 300 adds 80.
      // Halving lets the delay settle without overshooting.
      extraAudioDelayMs_ += std::min(half, kViESyncMaxChangeMs);
      extraAudioDelayMs_ = std::min(extraAudioDelayMs_, kViESyncMaxDelayMs);
      videoDelayMs = totalVideoDelayMs;
      extraVideoDelayMs_ = 0;
      lastVideoDelayMs_ = totalVideoDelayMs;
      lastSyncDirection_ = 1;
    } else {
      // The video's extra delay has just been used up, so this round changes nothing but the
      // direction. The audio can be delayed from the next round on.
      extraAudioDelayMs_ = 0;
      videoDelayMs = totalVideoDelayMs;
      extraVideoDelayMs_ = 0;
      lastVideoDelayMs_ = totalVideoDelayMs;
      lastSyncDirection_ = 0;
    }
  } else {
    // The audio is played later than the video.
    if (extraAudioDelayMs_ > 0) {
      // The audio's extra delay is taken back before the video is held up. With 30 ms left and a
      // difference of -100, the step of -50 would give -20, so the delay ends at 0. A difference
      // of 0 also comes here and leaves it unchanged.
      extraAudioDelayMs_ += std::max(half, -kViESyncMaxChangeMs);
      if (extraAudioDelayMs_ < 0) {
        extraAudioDelayMs_ = 0;
        lastSyncDirection_ = 0;
      } else {
        lastSyncDirection_ = 1;
      }
      videoDelayMs = totalVideoDelayMs;
      extraVideoDelayMs_ = 0;
      lastVideoDelayMs_ = totalVideoDelayMs;
    } else {
      extraAudioDelayMs_ = 0;
      // This is the video delay that would match the audio at once; the limits below decide how
      // much of it this round gets. With a video delay and last target of 100 and a difference of
      // -150, 250 is wanted and 180 is set.
      videoDelayMs = totalVideoDelayMs - currentDiffMs;
      if (videoDelayMs > lastVideoDelayMs_) {
        videoDelayMs =
            std::min(videoDelayMs, lastVideoDelayMs_ + kViESyncMaxChangeMs);
        videoDelayMs = std::min(videoDelayMs, kViESyncMaxDelayMs);
      } else {
        // On the way down the target drops by at most 80 and not below the delay the video has
        // anyway.
        videoDelayMs =
            std::max(videoDelayMs, lastVideoDelayMs_ - kViESyncMaxChangeMs);
        videoDelayMs = std::max(videoDelayMs, totalVideoDelayMs);
      }
      extraVideoDelayMs_ = videoDelayMs - totalVideoDelayMs;
      lastVideoDelayMs_ = videoDelayMs;
      lastSyncDirection_ = -1;
    }
  }

  Trace::Add(kTraceDebugInfo, kTraceVideo, id_,
             "Sync video delay %d ms for video channel and audio delay %d for "
             "audio channel %d",
             videoDelayMs, extraAudioDelayMs_, voiceChannelId_);
  // Sent even when the extra delay is 0, since that is what releases an earlier one. A failure is
  // only traced, and the video target is still set.
  if (voiceSyncInterface_->SetMinimumPlayoutDelay(voiceChannelId_,
                                                  extraAudioDelayMs_) == -1) {
    Trace::Add(kTraceDebug, kTraceVideo, id_, "Error setting voice delay");
  }
  // The target is never below the video's current delay, and the 0 keeps a negative value from
  // becoming a huge one in the unsigned cast.
  const int target = std::max(totalVideoDelayMs, std::max(videoDelayMs, 0));
  vcm_.SetMinimumPlayoutDelay(static_cast<uint32_t>(target));
  Trace::Add(kTraceDebugInfo, kTraceVideo, id_, "New Video delay target is: %d",
             target);
  return 0;
}

}  // namespace morva
