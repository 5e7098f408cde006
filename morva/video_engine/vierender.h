// The render interface of the engine: render streams of a channel's decoded
// video or a capture device's raw video, into a window or to an external
// renderer.
#ifndef MORVA_VIDEO_ENGINE_VIERENDER_H_
#define MORVA_VIDEO_ENGINE_VIERENDER_H_

#include "morva/video_engine/externalrenderer.h"
#include "morva/video_modules/common_video/conversions.h"

namespace morva {

class VideoEngine;
class VideoRender;

// Construction and destruction are protected, so a caller cannot delete the interface and gives it
// back through Release instead.
class ViERender {
 public:
  static ViERender* GetInterface(VideoEngine* videoEngine);

  virtual int Release() = 0;
  virtual int RegisterVideoRenderModule(VideoRender& renderModule) = 0;
  virtual int DeRegisterVideoRenderModule(VideoRender& renderModule) = 0;
  // This overload sends the stream's frames to a renderer supplied by the caller, in the requested
  // raw format; it takes no window or position.
  virtual int AddRenderer(const int renderId, RawVideoType videoInputFormat,
                          ExternalRenderer* renderer) = 0;
  // This overload shows the stream in a window, with its stacking order and rectangle set from the
  // start.
  virtual int AddRenderer(const int renderId, void* window,
                          const unsigned int zOrder, const float left,
                          const float top, const float right,
                          const float bottom) = 0;
  virtual int RemoveRenderer(const int renderId) = 0;
  virtual int StartRender(const int renderId) = 0;
  virtual int StopRender(const int renderId) = 0;
  // Takes the same order and rectangle as the window overload of AddRenderer, to change them for
  // an existing stream.
  virtual int ConfigureRender(int renderId, const unsigned int zOrder,
                              const float left, const float top,
                              const float right, const float bottom) = 0;
  virtual int MirrorRenderStream(const int renderId, const bool enable,
                                 const bool mirrorXAxis,
                                 const bool mirrorYAxis) = 0;

 protected:
  ViERender() = default;
  virtual ~ViERender() = default;
};

// The values are written out and consecutive, from 12200 to 12203, so inserting an entry must not
// renumber the others that callers may compare with.
enum ViERenderError {
  kViERenderInvalidRenderId = 12200,
  kViERenderAlreadyExists = 12201,
  kViERenderInvalidFrameFormat = 12202,
  kViERenderUnknownError = 12203,
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIERENDER_H_
