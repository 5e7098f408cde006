// What the engines draw into, on their rendering threads.

#ifndef VESK_SESSION_PHONE_VIDEORENDERER_H_
#define VESK_SESSION_PHONE_VIDEORENDERER_H_

namespace phone {

class VideoFrame;

class VideoRenderer {
 public:
  virtual ~VideoRenderer() = default;
  // True when the size is accepted.
  virtual bool SetSize(int width, int height, int reserved) = 0;
  // True when the frame was drawn.
  virtual bool RenderFrame(const VideoFrame* frame) = 0;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_VIDEORENDERER_H_
