// The image-processing interface inside the engine object.
#ifndef MORVA_VIDEO_ENGINE_VIEIMAGEPROCESSIMPL_H_
#define MORVA_VIDEO_ENGINE_VIEIMAGEPROCESSIMPL_H_

#include "morva/video_engine/vieimageprocess.h"
#include "morva/video_engine/vierefcount.h"

namespace morva {

// Forward declarations are enough here because these types appear only as pointers and references;
// code that uses their members needs the full headers.
class ViECapturer;
class ViEChannel;
class ViEChannelManagerScoped;
class ViEEncoder;
class ViEInputManagerScoped;
class ViESharedData;

// Adds to the interface the lookups and result mapping that its calls share.
class ViEImageProcessImpl : public ViEImageProcess {
 public:
  explicit ViEImageProcessImpl(ViESharedData* sharedData);
  ~ViEImageProcessImpl() override;

  int Release() override;
  int RegisterCaptureEffectFilter(const int captureId,
                                  ViEEffectFilter& captureFilter) override;
  int DeregisterCaptureEffectFilter(const int captureId) override;
  int RegisterSendEffectFilter(const int videoChannel,
                               ViEEffectFilter& sendFilter) override;
  int DeregisterSendEffectFilter(const int videoChannel) override;
  int RegisterRenderEffectFilter(const int videoChannel,
                                 ViEEffectFilter& renderFilter) override;
  int DeregisterRenderEffectFilter(const int videoChannel) override;
  int EnableDeflickering(const int captureId, const bool enable) override;
  int EnableDenoising(const int captureId, const bool enable) override;
  int EnableColorEnhancement(const int videoChannel,
                             const bool enable) override;

  // Gives out the counter by reference, so a change made by the caller is seen by the next
  // Release().
  ViERefCount& RefCount() { return refCount_; }

 private:
  // The three lookups return null after tracing and setting the last error; |function| is the name
  // shown in the trace.
  ViECapturer* CapturerOrError(const ViEInputManagerScoped& scoped,
                               int captureId, const char* function);
  ViEEncoder* EncoderOrError(const ViEChannelManagerScoped& scoped,
                             int videoChannel, const char* function);
  ViEChannel* ChannelOrError(const ViEChannelManagerScoped& scoped,
                             int videoChannel, const char* function);
  // 0, or -1 with the filter code for |set| when |result| is not 0.
  int FilterResult(int result, bool set);
  // 0, or -1 with the already-enabled or already-disabled code, chosen by |enable|.
  int SwitchResult(int result, bool enable);

  // Not owned; it must outlive this object, whose destructor still reads the instance id from it.
  ViESharedData* sharedData_;
  ViERefCount refCount_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEIMAGEPROCESSIMPL_H_
