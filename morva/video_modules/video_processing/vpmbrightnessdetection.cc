/*
 * Judges frames dark, bright or neither from their histogram and mean, and warns once such a run
 * is long enough. The pixels aren't read; the frame pointer is just checked for null. The two run
 * counters carry over between calls, so frames have to come in stream order, with Reset to start
 * afresh. A rejected frame leaves both counters as they were.
 */
#include "morva/video_modules/video_processing/vpmbrightnessdetection.h"

#include <cmath>

#include "morva/system/trace.h"

namespace morva {

VPMBrightnessDetection::VPMBrightnessDetection() : id_(0) { Reset(); }

void VPMBrightnessDetection::Reset() {
  frameCntBright_ = 0;
  frameCntDark_ = 0;
}

int32_t VPMBrightnessDetection::ProcessFrame(const uint8_t* frame,
                                             uint32_t width, uint32_t height,
                                             const FrameStats& stats) {
  if (frame == nullptr) {
    Trace::Add(kTraceError, kTraceVideoProcessing, id_, "Null frame pointer");
    return -3;
  }
  if (width == 0 || height == 0) {
    Trace::Add(kTraceError, kTraceVideoProcessing, id_, "Invalid frame size");
    return -3;
  }
  if (!VideoProcessingModule::ValidFrameStats(stats)) {
    Trace::Add(kTraceError, kTraceVideoProcessing, id_, "Invalid frame stats");
    return -3;
  }
  const double n = stats.numPixels;
  uint64_t low = 0;
  for (int i = 0; i < 20; ++i) low += stats.hist[i];
  uint64_t high = 0;
  for (int i = 230; i < 256; ++i) high += stats.hist[i];
  const double propLow = low / n;
  const double propHigh = high / n;

  // With 40% of the pixels at level 230 or above the frame counts as bright whatever its mean, and
  // a dark run ends.
  if (propHigh >= 0.4) {
    frameCntBright_++;
    frameCntDark_ = 0;
  } else if (stats.mean >= 90 && stats.mean <= 170) {
    // A mean from 90 to 170 ends both runs without a look at the spread or percentiles.
    frameCntBright_ = 0;
    frameCntDark_ = 0;
  } else {
    double squares = 0;
    for (int i = 0; i < 256; ++i) {
      const double d = static_cast<double>(i) - stats.mean;
      squares += stats.hist[i] * d * d;
    }
    const double deviation = std::sqrt(squares / n);
    // Each is the last level whose running count is still below its share. With 4 of 100 pixels at
    // level 10 and 96 at level 30, the count stays at 4 up to level 29, so all three become 29. A
    // start value stays if level 0 alone reaches the share.
    uint32_t perc05 = 0;
    uint32_t median = 140;
    uint32_t perc95 = 255;
    uint64_t cumulative = 0;
    for (uint32_t i = 0; i < 256; ++i) {
      cumulative += stats.hist[i];
      if (cumulative < 0.05 * n) perc05 = i;
      if (cumulative < 0.5 * n) median = i;
      if (cumulative < 0.95 * n) perc95 = i;
    }
    if (deviation < 55 && perc05 < 50) {
      if (median < 60 || stats.mean < 80 || perc95 < 130 || propLow > 0.2) {
        frameCntDark_++;
      } else {
        frameCntDark_ = 0;
      }
    } else {
      frameCntDark_ = 0;
    }
    if (deviation < 52 && perc95 > 200 && median > 160) {
      if (median > 185 || stats.mean > 185 || perc05 > 140 || propHigh > 0.25) {
        frameCntBright_++;
      } else {
        frameCntBright_ = 0;
      }
    } else {
      frameCntBright_ = 0;
    }
  }
  // The counters go on rising, so the warning repeats for later frames until the run is broken.
  // Dark is tested first.
  if (frameCntDark_ > 2) return kDarkWarning;
  if (frameCntBright_ > 2) return kBrightWarning;
  return kNoWarning;
}

}  // namespace morva
