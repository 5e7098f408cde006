// A page's JSON properties given to the overlay (over a face detector that
// finds a face), face data, face test, snapshot and background replacement
// effects at "init" and again as a "modify", each effect then run over
// frames of two sizes: unknown settings logged and left as they were, never
// a crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/jsonfuzzinput.h"
#include "vesk/effects/backgroundreplacementeffect.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/facedataeffect.h"
#include "vesk/effects/facedetector_testutil.h"
#include "vesk/effects/facedetectortesteffect.h"
#include "vesk/effects/overlayeffect.h"
#include "vesk/effects/resource.h"
#include "vesk/effects/resourcemanager.h"
#include "vesk/effects/snapshoteffect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value properties;
  if (!ParseFuzzInputAsJson(data, size, &properties)) return 0;
  vesk_effects::ResourceManager manager;
  auto resource = std::make_unique<vesk_effects::ImageResource>("square");
  resource->NewImage()->CreateBlank(9, 5);
  manager.AddResource(std::move(resource));
  vesk_effects::ScriptedFaceDetector detector;
  detector.SetFace(20, 10);
  detector.SetPoint(11, 20, 4);
  detector.SetPoint(8, 21, 16);
  detector.pose = {1, 2, 30};
  std::unique_ptr<vesk_effects::Effect> effects[] = {
      std::make_unique<vesk_effects::OverlayEffect>(&manager, &detector),
      std::make_unique<vesk_effects::FaceDataEffect>(&manager, &detector),
      std::make_unique<vesk_effects::FaceDetectorTestEffect>(&manager, &detector),
      std::make_unique<vesk_effects::SnapshotEffect>(),
      std::make_unique<vesk_effects::BackgroundReplacementEffect>(&manager)};
  for (auto& effect : effects) {
    effect->Init(properties);
    effect->SetEnabled(true);
    uint32_t count = 0;
    for (int width : {40, 7}) {
      vesk_effects::EffectImage image;
      image.Create(width, 23);
      for (int i = 0; i < image.padded_count() * 4; ++i) {
        image.data()[i] = static_cast<uint8_t>(i * 5 + width);
      }
      effect->ProcessVideo(count++, &image);
      effect->SetProperties(properties);
      detector.face = !detector.face;
      effect->ProcessVideo(count++, &image);
    }
  }
  return 0;
}
