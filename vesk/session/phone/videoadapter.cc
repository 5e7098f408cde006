/*
 * Thins and scales captured frames to a target pixel count and interval. Each request method
 * updates its own limit and then calls AdaptToMinimumFormat, which picks the size and stores it
 * through SetOutputFormat; AdaptFrame applies the stored values to the frames. The request methods
 * run under request_crit_, while formats and the output frame are used under format_crit_. Where
 * both are held, request_crit_ is taken first; taking them the other way round could deadlock.
 */
#include "vesk/session/phone/videoadapter.h"

#include <cstdlib>

#include "vesk/base/logging.h"
#include "vesk/base/timeutils.h"
#include "vesk/session/phone/videoframe.h"

namespace phone {

namespace {

// Factors for each side, largest first, so the pixel count changes with their square: 3/4 keeps
// 9/16 of the pixels.
constexpr float kVideoAdapterScales[] = {1.f, 3.f / 4, 1.f / 2, 3.f / 8,
                                         1.f / 4, 3.f / 16, 1.f / 8};
constexpr int kVideoAdapterMinPixels = 16000;
// Each step halves the processor's limit, so four steps bring it down to 1/16 of the input pixels.
constexpr int kVideoAdapterMaxCpuSteps = 4;
constexpr uint32_t kVideoAdapterCpuWaitMs = 2000;

const char* VideoAdapterRequestWord(int request) {
  switch (request) {
    case VideoAdapter::UPGRADE:
      return "up";
    case VideoAdapter::KEEP:
      return "keep";
    default:
      return "down";
  }
}

const char* VideoAdapterBool(bool value) { return value ? "true" : "false"; }

}  // namespace

VideoAdapter::VideoAdapter() = default;
VideoAdapter::~VideoAdapter() = default;

uint32_t VideoAdapter::NowMs() const { return vesk_base::Time(); }

// Tries the factors from large to small and keeps the one whose pixel count is nearest, above or
// below the target. A tie keeps the larger factor, because only a strictly smaller difference
// replaces it. For 640x480 and a target of 153600, 3/4 gives 172800 (off by 19200) and 1/2 gives
// 76800 (off by 76800), so 3/4 wins.
float VideoAdapter::FindScale(int width, int height, int target_pixels) {
  if (target_pixels == 0) return 0.f;
  float best_scale = kVideoAdapterScales[0];
  int64_t best_diff = -1;
  for (float scale : kVideoAdapterScales) {
    const int64_t pixels =
        static_cast<int64_t>(scale * static_cast<float>(width) * scale * static_cast<float>(height));
    const int64_t diff = std::llabs(static_cast<long long>(pixels - target_pixels));
    if (best_diff < 0 || diff < best_diff) {
      best_diff = diff;
      best_scale = scale;
      if (diff == 0) break;
    }
  }
  return best_scale;
}

void VideoAdapter::SetInputFormat(const VideoFormat& format) {
  vesk_base::CritScope lock(&format_crit_);
  input_format_ = format;
  // Output cannot be faster than input, so its interval is raised to the input's. The output size
  // is left alone until the next request.
  if (output_format_.interval < input_format_.interval) {
    output_format_.interval = input_format_.interval;
  }
}

void VideoAdapter::SetOutputFormat(const VideoFormat& format) {
  vesk_base::CritScope lock(&format_crit_);
  output_format_ = format;
  // Overwrites the pixel target as well; callers that need the earlier value must read it first.
  output_num_pixels_ = output_format_.width * output_format_.height;
  if (output_format_.interval < input_format_.interval) {
    output_format_.interval = input_format_.interval;
  }
}

VideoFormat VideoAdapter::output_format() const {
  vesk_base::CritScope lock(&format_crit_);
  return output_format_;
}

int VideoAdapter::output_num_pixels() const {
  vesk_base::CritScope lock(&format_crit_);
  return output_num_pixels_;
}

void VideoAdapter::SetBlackOutput(bool black) {
  vesk_base::CritScope lock(&format_crit_);
  black_output_ = black;
}

bool VideoAdapter::AdaptFrame(const VideoFrame* in_frame, const VideoFrame** out) {
  vesk_base::CritScope lock(&format_crit_);
  if (in_frame == nullptr || out == nullptr) return false;
  // Without an input format there is no frame interval to count with, so this is a failure and not
  // a drop.
  if (input_format_.width == 0 && input_format_.height == 0) return false;
  if (output_num_pixels_ != 0) {
    // Adds up input time until one output interval is covered. At 30 frames a second in and 15
    // out, 33333333 is short of 66666666 and the frame is dropped; the second reaches it and
    // passes.
    interval_next_frame_ += input_format_.interval;
    if (output_format_.interval == 0 || interval_next_frame_ >= output_format_.interval) {
      // Carries the remainder over, so that rates which do not divide evenly still average out.
      interval_next_frame_ =
          output_format_.interval == 0 ? 0 : interval_next_frame_ % output_format_.interval;
      // Scales from the size of the frame itself, which may differ from the input format.
      const float scale = FindScale(static_cast<int>(in_frame->GetWidth()),
                                    static_cast<int>(in_frame->GetHeight()), output_num_pixels_);
      output_format_.width = static_cast<int>(scale * static_cast<float>(in_frame->GetWidth()));
      output_format_.height =
          static_cast<int>(scale * static_cast<float>(in_frame->GetHeight()));
      if (!StretchToOutputFrame(in_frame)) return false;
      *out = output_frame_.get();
      return true;
    }
  }
  *out = nullptr;
  return true;
}

// Fills output_frame_ at the size in output_format_; the caller holds format_crit_. The frame is
// allocated again only when the size changes, so a pointer handed out earlier is overwritten or
// freed by a later call.
bool VideoAdapter::StretchToOutputFrame(const VideoFrame* in_frame) {
  const size_t width = static_cast<size_t>(output_format_.width);
  const size_t height = static_cast<size_t>(output_format_.height);
  const bool reused = output_frame_ && output_frame_->GetWidth() == width &&
                      output_frame_->GetHeight() == height;
  if (!reused) {
    VideoFrame* frame = in_frame->Stretch(width, height, true, true);
    if (frame == nullptr) {
      LOG(LS_WARNING) << "Adapter failed to stretch frame to " << width << "x" << height;
      return false;
    }
    output_frame_.reset(frame);
    is_black_ = false;
  }
  if (black_output_) {
    // Painted once for each allocation or switch to black; later frames only take over the new
    // times.
    if (!is_black_) {
      output_frame_->SetToBlack();
      is_black_ = true;
    }
    output_frame_->SetElapsedTime(in_frame->GetElapsedTime());
    output_frame_->SetTimeStamp(in_frame->GetTimeStamp());
    return true;
  }
  // A newly made frame already holds the stretched picture, so only a reused one is filled here.
  // This also replaces a black picture once black output ends.
  if (reused) in_frame->StretchToFrame(output_frame_.get(), true, true);
  is_black_ = false;
  return true;
}

void VideoAdapter::BaseSize(int* width, int* height) const {
  vesk_base::CritScope lock(&format_crit_);
  *width = input_format_.width;
  *height = input_format_.height;
  if (*width == 0 && *height == 0) {
    *width = output_format_.width;
    *height = output_format_.height;
  }
}

// Combines the limits into one output format and returns whether the pixel count changed. Callers
// hold request_crit_, which guards the limits read here.
bool VideoAdapter::AdaptToMinimumFormat() {
  const int old_num_pixels = output_num_pixels();
  int min_num_pixels = view_desired_num_pixels_;
  // A limit of 0 from the encoder or the processor means no limit, whereas 0 from the view stays
  // and stops the output.
  if (encoder_desired_num_pixels_ != 0 && encoder_desired_num_pixels_ < min_num_pixels) {
    min_num_pixels = encoder_desired_num_pixels_;
  }
  if (cpu_adaptation_ && cpu_desired_num_pixels_ != 0 &&
      cpu_desired_num_pixels_ < min_num_pixels) {
    min_num_pixels = cpu_desired_num_pixels_;
    // Set again on every pass in which the processor is the lowest limit, even when no step was
    // taken, so each such pass puts off the next downgrade by another 2000 ms.
    cpu_adapt_wait_time_ = NowMs() + kVideoAdapterCpuWaitMs;
  }
  // Small targets are raised to the minimum, but 0 must stay 0: FindScale then gives 0, the size
  // becomes 0 by 0 and AdaptFrame drops every frame.
  if (min_num_pixels > 0 && min_num_pixels < kVideoAdapterMinPixels) {
    min_num_pixels = kVideoAdapterMinPixels;
  }
  {
    vesk_base::CritScope lock(&format_crit_);
    output_num_pixels_ = min_num_pixels;
  }
  int base_width = 0;
  int base_height = 0;
  BaseSize(&base_width, &base_height);
  const float scale = (base_width != 0 || base_height != 0)
                          ? FindScale(base_width, base_height, min_num_pixels)
                          : 1.f;
  VideoFormat format = output_format();
  format.width = static_cast<int>(scale * static_cast<float>(base_width));
  format.height = static_cast<int>(scale * static_cast<float>(base_height));
  format.interval = view_desired_interval_;
  // Replaces the target with the pixels of the chosen size: a target of 345600 on 640x480 input
  // ends as 307200. Encoder requests are compared with this figure.
  SetOutputFormat(format);
  const int new_num_pixels = output_num_pixels();
  const bool changed = old_num_pixels != new_num_pixels;
  LOG(LS_VERBOSE) << "VAdapt Status View: " << view_desired_num_pixels_
                  << " GD: " << encoder_desired_num_pixels_
                  << " CPU: " << cpu_desired_num_pixels_ << " Pixels: " << min_num_pixels
                  << " Scale: " << scale << " Resolution: " << format.width << "x"
                  << format.height << " Changed: " << VideoAdapterBool(changed);
  return changed;
}

void VideoAdapter::OnOutputFormatRequest(const VideoFormat& format) {
  vesk_base::CritScope lock(&request_crit_);
  if (!view_adaptation_) return;
  // SetOutputFormat replaces the pixel count, so the old one is put back; otherwise
  // AdaptToMinimumFormat would compare the request with itself when it reports a change.
  const int previous = output_num_pixels();
  SetOutputFormat(format);
  {
    vesk_base::CritScope format_lock(&format_crit_);
    output_num_pixels_ = previous;
  }
  view_desired_num_pixels_ = format.width * format.height;
  view_desired_interval_ = format.interval;
  const bool changed = AdaptToMinimumFormat();
  LOG(LS_INFO) << "VAdapt View Request: " << format.width << "x" << format.height
               << " Pixels: " << view_desired_num_pixels_
               << " Changed: " << VideoAdapterBool(changed);
}

void VideoAdapter::OnEncoderResolutionRequest(int width, int height, AdaptRequest request) {
  vesk_base::CritScope lock(&request_crit_);
  if (!gd_adaptation_) return;
  if (request != KEEP) {
    // Only a request about the current output size counts; one made for an earlier size would
    // halve or double the wrong figure. 640x480 down gives 153600, and up gives 614400.
    if (width * height == output_num_pixels()) {
      encoder_desired_num_pixels_ =
          request == UPGRADE ? width * height * 2 : width * height / 2;
    } else {
      LOG(LS_VERBOSE) << "VAdapt GD resolution stale.  Ignored";
    }
  }
  const bool changed = AdaptToMinimumFormat();
  LOG(LS_INFO) << "VAdapt GD Request: " << VideoAdapterRequestWord(request) << " From: "
               << width << "x" << height << " Pixels: " << encoder_desired_num_pixels_
               << " Changed: " << VideoAdapterBool(changed);
}

void VideoAdapter::OnCpuLoadUpdated(int current_cpus, int max_cpus, float process_load,
                                    float system_load) {
  vesk_base::CritScope lock(&request_crit_);
  if (!cpu_adaptation_) return;
  int request = KEEP;
  // A downgrade needs both loads high, the system's measured against all processors and the
  // process's against its current ones. Low system load alone asks for an upgrade; between the
  // thresholds nothing changes.
  if (system_load >= high_system_threshold_ * static_cast<float>(max_cpus) &&
      process_load >= process_threshold_ * static_cast<float>(current_cpus)) {
    request = DOWNGRADE;
  } else if (system_load < low_system_threshold_ * static_cast<float>(max_cpus)) {
    request = UPGRADE;
  }
  if (request == DOWNGRADE) {
    const uint32_t now = NowMs();
    if (cpu_downgrade_count_ >= kVideoAdapterMaxCpuSteps) {
      LOG(LS_VERBOSE) << "VAdapt CPU load high but do not downgrade because maximum "
                         "downgrades reached";
    } else if (cpu_adapt_wait_time_ != 0 && vesk_base::TimeIsLater(now, cpu_adapt_wait_time_)) {
      LOG(LS_VERBOSE) << "VAdapt CPU load high but do not downgrade until "
                      << vesk_base::TimeDiff(cpu_adapt_wait_time_, now) << " ms.";
      request = KEEP;
    } else {
      ++cpu_downgrade_count_;
    }
  } else if (request == UPGRADE) {
    if (cpu_downgrade_count_ == 0) {
      LOG(LS_VERBOSE) << "VAdapt CPU load low but do not upgrade because minimum "
                         "downgrades reached";
    } else {
      int base_width = 0;
      int base_height = 0;
      BaseSize(&base_width, &base_height);
      // Snaps the processor's limit to a table size first, since the output count is also such a
      // size: 153600 on 640x480 compares as 480x360 = 172800. A smaller output means another limit
      // is in force, and the step is kept.
      const float scale = FindScale(base_width, base_height, cpu_desired_num_pixels_);
      const int cpu_pixels = static_cast<int>(scale * static_cast<float>(base_width)) *
                             static_cast<int>(scale * static_cast<float>(base_height));
      if (output_num_pixels() >= cpu_pixels) {
        --cpu_downgrade_count_;
      } else {
        LOG(LS_VERBOSE) << "VAdapt CPU load low but do not upgrade because cpu is not "
                           "limiting resolution";
      }
    }
  }
  if (request != KEEP) {
    VideoFormat input;
    {
      vesk_base::CritScope format_lock(&format_crit_);
      input = input_format_;
    }
    // Recomputed from the current input size rather than from the last limit, so a changed input
    // is taken up. With 640x480 and two steps, 307200 >> 2 is 76800.
    cpu_desired_num_pixels_ = (input.width * input.height) >> cpu_downgrade_count_;
  }
  const bool changed = AdaptToMinimumFormat();
  LOG(LS_INFO) << "VAdapt CPU Request: " << VideoAdapterRequestWord(request)
               << " Process: " << process_load << " System: " << system_load
               << " Steps: " << cpu_downgrade_count_ << " Changed: " << VideoAdapterBool(changed);
}

}  // namespace phone
