/*
 * Drives the image-processing interface through a real engine and checks both the return values
 * and the last-error codes. The calls run in a fixed order: one before Init(), then requests on an
 * external capture device and a channel, then the releases and the deletion of the engine. Because
 * the last error is shared, each code is read right after the call that should have set it.
 */
#include "morva/video_engine/vieimageprocessimpl.h"

#include <gtest/gtest.h>

#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viecapture.h"
#include "morva/video_engine/vieimageprocess.h"

namespace morva {
namespace {

// Leaves the picture alone; the test needs only an object to register.
class VieImageTestFilter : public ViEEffectFilter {
 public:
  int Transform(int, unsigned char*, unsigned int, unsigned int,
                unsigned int) override {
    return 0;
  }
};

TEST(ViEImageProcessImplTest, FiltersAndSwitchesWithTheirCodes) {
  VideoEngine* engine = VideoEngine::Create();
  ViEBase* base = ViEBase::GetInterface(engine);
  ViECapture* capture = ViECapture::GetInterface(engine);
  ViEImageProcess* image = ViEImageProcess::GetInterface(engine);
  ASSERT_TRUE(base && capture && image);
  VieImageTestFilter filter;
  // The id does not matter yet, since the initialization check comes before the lookup.
  EXPECT_EQ(-1, image->RegisterCaptureEffectFilter(4097, filter));
  EXPECT_EQ(12000, base->LastError());
  ASSERT_EQ(0, base->Init());
  int captureId = 0, channel = -1;
  ExternalCapture* external = nullptr;
  ASSERT_EQ(0, capture->AllocateExternalCaptureDevice(captureId, external));
  ASSERT_EQ(0, base->CreateChannel(channel));
  ASSERT_EQ(0, image->RegisterCaptureEffectFilter(captureId, filter));
  EXPECT_EQ(-1, image->RegisterCaptureEffectFilter(captureId, filter));
  EXPECT_EQ(12802, base->LastError());
  ASSERT_EQ(0, image->DeregisterCaptureEffectFilter(captureId));
  // Works again because the removal emptied the slot that refused the second filter.
  EXPECT_EQ(0, image->RegisterCaptureEffectFilter(captureId, filter));
  EXPECT_EQ(0, image->DeregisterCaptureEffectFilter(captureId));
  // No send filter was ever set on this channel, so the removal itself is the error.
  EXPECT_EQ(-1, image->DeregisterSendEffectFilter(channel));
  EXPECT_EQ(12803, base->LastError());
  EXPECT_EQ(0, image->RegisterRenderEffectFilter(channel, filter));
  EXPECT_EQ(0, image->DeregisterRenderEffectFilter(channel));
  EXPECT_EQ(-1, image->RegisterSendEffectFilter(9, filter));
  EXPECT_EQ(12800, base->LastError());
  EXPECT_EQ(-1, image->EnableDeflickering(4200, true));
  EXPECT_EQ(12801, base->LastError());
  EXPECT_EQ(0, image->EnableDenoising(captureId, true));
  // Enabling denoising twice succeeds, in contrast to deflickering just below.
  EXPECT_EQ(0, image->EnableDenoising(captureId, true));
  EXPECT_EQ(0, image->EnableDeflickering(captureId, true));
  EXPECT_EQ(-1, image->EnableDeflickering(captureId, true));
  EXPECT_EQ(12804, base->LastError());
  EXPECT_EQ(0, image->EnableDeflickering(captureId, false));
  EXPECT_EQ(-1, image->EnableDeflickering(captureId, false));
  EXPECT_EQ(12805, base->LastError());
  EXPECT_EQ(0, image->EnableColorEnhancement(channel, false));
  // The device goes first, while the capture interface is still held; the engine is deleted once
  // all three interfaces are released.
  ASSERT_EQ(0, capture->ReleaseCaptureDevice(captureId));
  EXPECT_EQ(0, image->Release());
  EXPECT_EQ(0, capture->Release());
  EXPECT_EQ(0, base->Release());
  EXPECT_TRUE(VideoEngine::Delete(engine));
}

}  // namespace
}  // namespace morva
