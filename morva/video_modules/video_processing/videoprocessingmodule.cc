/*
 * Holds the parts of the video processing module that need no instance: the factory, the luminance
 * statistics and the chroma enhancement. Both pixel routines pass their frame through one check
 * before they read a sample, so a buffer shorter than the size it claims is turned away.
 * Statistics count as valid while their pixel count is nonzero, and clearing them makes them
 * invalid again.
 */
#include "morva/video_modules/video_processing/videoprocessingmodule.h"

#include "morva/system/trace.h"
#include "morva/video_modules/common_video/conversions.h"
#include "morva/video_modules/video_processing/videoprocessingmoduleimpl.h"
#include "morva/video_modules/video_processing/vpmcolortable.h"

namespace morva {

namespace {

// Outside pictures must hold the planes read: 0, or the error traced.
int32_t VpmCheckFrame(const VideoFrame& frame) {
  if (frame.Buffer() == nullptr) {
    Trace::Add(kTraceError, kTraceVideoProcessing, -1, "Null frame pointer");
    return -1;
  }
  if (frame.Width() == 0 || frame.Height() == 0 ||
      frame.Length() < I420FrameLength(frame.Width(), frame.Height())) {
    Trace::Add(kTraceError, kTraceVideoProcessing, -1, "Invalid frame size");
    return -1;
  }
  return 0;
}

}  // namespace

// The caller owns the returned object and must delete it.
VideoProcessingModule* VideoProcessingModule::Create(int32_t id) {
  return new VideoProcessingModuleImpl(id);
}

void VideoProcessingModule::ClearFrameStats(FrameStats* stats) {
  *stats = FrameStats();
}

bool VideoProcessingModule::ValidFrameStats(const FrameStats& stats) {
  return stats.numPixels != 0;
}

int32_t VideoProcessingModule::GetFrameStats(FrameStats* stats,
                                             const VideoFrame& frame) {
  if (stats == nullptr || VpmCheckFrame(frame) != 0) return -3;
  // Cleared first because the loop below adds to the histogram. A rejected frame has already
  // returned, so its caller's old statistics stay as they were.
  ClearFrameStats(stats);
  const uint32_t width = frame.Width();
  const uint32_t height = frame.Height();
  const uint64_t pixels = uint64_t{width} * height;
  uint8_t exponent = 0;
  // The total pixel count, not the shape, picks the grid: 640 x 480 reads every 8th row and
  // column, giving 307200 / 64 = 4800 pixels, while 160 x 120 is read in full.
  if (pixels >= 640 * 480) {
    exponent = 3;
  } else if (pixels >= 352 * 288) {
    exponent = 2;
  } else if (pixels > 176 * 144 - 1) {
    exponent = 1;
  }
  stats->subSamplWidth = exponent;
  stats->subSamplHeight = exponent;
  const uint32_t step = 1u << exponent;
  const uint8_t* y = frame.Buffer();
  uint64_t sum = 0;
  for (uint32_t row = 0; row < height; row += step) {
    const uint8_t* line = y + size_t{row} * width;
    for (uint32_t col = 0; col < width; col += step) {
      stats->hist[line[col]]++;
      sum += line[col];
    }
  }
  stats->sum = static_cast<uint32_t>(sum);
  stats->numPixels = static_cast<uint32_t>(pixels / (step * step));
  if (stats->numPixels == 0) return 0;
  stats->mean = static_cast<uint32_t>(sum / stats->numPixels);
  return 0;
}

int32_t VideoProcessingModule::ColorEnhancement(VideoFrame* frame) {
  if (frame == nullptr) {
    Trace::Add(kTraceError, kTraceVideoProcessing, -1, "Null frame pointer");
    return -1;
  }
  if (VpmCheckFrame(*frame) != 0) return -1;
  const uint64_t luma = uint64_t{frame->Width()} * frame->Height();
  // The chroma planes are the frame's rounded-up halves, where a count of
  // (width x height) / 4 samples could be walked: for an odd side that count
  // would place the V plane inside the U plane and change the wrong samples.
  const uint64_t chroma = uint64_t{(frame->Width() + 1) / 2} *
                          ((frame->Height() + 1) / 2);
  uint8_t* u = frame->Buffer() + luma;
  uint8_t* v = u + chroma;
  const uint8_t* table = VpmColorTable();
  for (uint64_t i = 0; i < chroma; ++i) {
    // Both lookups need the pair as it was before the change. Without this copy the V lookup would
    // use the U value just written, for example 92 in place of 100.
    const uint8_t oldU = u[i];
    u[i] = table[oldU * 256 + v[i]];
    v[i] = table[v[i] * 256 + oldU];
  }
  return 0;
}

}  // namespace morva
