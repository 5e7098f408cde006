// The video views a page fixes in advance: for each stream its size and
// frame rate.

#ifndef VESK_SESSION_PHONE_VIEWREQUEST_H_
#define VESK_SESSION_PHONE_VIEWREQUEST_H_

#include <cstdint>
#include <vector>

namespace phone {

struct StaticVideoView {
  StaticVideoView() = default;
  StaticVideoView(uint32_t ssrc, int width, int height, int framerate)
      : ssrc(ssrc), width(width), height(height), framerate(framerate) {}

  uint32_t ssrc = 0;
  int width = 0;
  int height = 0;
  int framerate = 0;
  int preference = 0;  // stays 0
};

typedef std::vector<StaticVideoView> StaticVideoViews;

struct ViewRequest {
  StaticVideoViews static_video_views;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VIEWREQUEST_H_
