// What the content analysis measured of one frame.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCONTENTMETRICS_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCONTENTMETRICS_H_

namespace morva {

struct VideoContentMetrics {
  float motion_magnitude = 0.0f;
  float spatial_pred_err = 0.0f;
  float spatial_pred_err_h = 0.0f;
  float spatial_pred_err_v = 0.0f;

  void Reset() { *this = VideoContentMetrics(); }
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VIDEOCONTENTMETRICS_H_
