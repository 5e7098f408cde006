// Sits between a capturer and the kit encoder path: hands on each captured
// frame at the currently allowed size and rate, or drops it. The allowed
// output is the smallest of the view request, the encoder's request and a
// request made from the processor load; the picture may also be replaced by
// black.

#ifndef VESK_SESSION_PHONE_VIDEOADAPTER_H_
#define VESK_SESSION_PHONE_VIDEOADAPTER_H_

#include <cstdint>
#include <memory>

#include "vesk/base/criticalsection.h"
#include "vesk/session/phone/videocommon.h"

namespace phone {

class VideoFrame;

class VideoAdapter {
 public:
  // Request codes of the encoder and of the processor load.
  enum AdaptRequest { UPGRADE = 0, KEEP = 1, DOWNGRADE = 2 };

  VideoAdapter();
  virtual ~VideoAdapter();

  VideoAdapter(const VideoAdapter&) = delete;
  VideoAdapter& operator=(const VideoAdapter&) = delete;

  void SetInputFormat(const VideoFormat& format);
  void SetOutputFormat(const VideoFormat& format);
  VideoFormat output_format() const;
  void SetBlackOutput(bool black);

  // |*out| becomes the frame to hand on (held by the adapter), or null when
  // this frame is dropped; false when the frame cannot be adapted.
  bool AdaptFrame(const VideoFrame* in_frame, const VideoFrame** out);

  void OnOutputFormatRequest(const VideoFormat& format);
  void OnEncoderResolutionRequest(int width, int height, AdaptRequest request);
  void OnCpuLoadUpdated(int current_cpus, int max_cpus, float process_load,
                        float system_load);

  void set_cpu_adaptation(bool enable) { cpu_adaptation_ = enable; }
  void set_gd_adaptation(bool enable) { gd_adaptation_ = enable; }
  void set_view_adaptation(bool enable) { view_adaptation_ = enable; }

  // The factor of the table nearest to |target_pixels| for a |width| by
  // |height| picture; 0 for no pixels.
  static float FindScale(int width, int height, int target_pixels);

 protected:
  // Milliseconds of the base library's clock; tests replace it.
  virtual uint32_t NowMs() const;

 private:
  bool StretchToOutputFrame(const VideoFrame* in_frame);
  bool AdaptToMinimumFormat();
  // The input size, or the output's when the input is 0 by 0.
  void BaseSize(int* width, int* height) const;
  int output_num_pixels() const;

  mutable vesk_base::CriticalSection format_crit_;
  VideoFormat input_format_;
  VideoFormat output_format_;
  int output_num_pixels_ = 0;
  bool black_output_ = false;
  bool is_black_ = false;
  int64_t interval_next_frame_ = 0;
  std::unique_ptr<VideoFrame> output_frame_;

  bool cpu_adaptation_ = false;
  bool gd_adaptation_ = true;
  bool view_adaptation_ = true;
  int cpu_downgrade_count_ = 0;
  uint32_t cpu_adapt_wait_time_ = 0;
  float high_system_threshold_ = 0.85f;
  float low_system_threshold_ = 0.65f;
  float process_threshold_ = 0.35f;
  int view_desired_num_pixels_ = 2147483647;
  int64_t view_desired_interval_ = 0;
  int encoder_desired_num_pixels_ = 2147483647;
  int cpu_desired_num_pixels_ = 2147483647;
  vesk_base::CriticalSection request_crit_;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VIDEOADAPTER_H_
