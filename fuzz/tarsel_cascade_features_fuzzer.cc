// Reads the input as a stored object of the cascade-feature library, in the
// text form when it starts with a letter and in the binary form otherwise.
// What reads is written back, and a feature is evaluated on a small
// integral image in every form and orientation, and its painting drawn; a
// slant detector estimates. Everything must end in a result or an error.
#include <cstddef>
#include <cstdint>

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/modules/cascadefeature/erf_slantdetector.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

const eim_IntImage& cascadeFuzzImage() {
  static const eim_IntImage imageL = [] {
    eim_IntImage intL(40, 30);
    uint32 stateL = 12345;
    for (int32 y = 0; y < 30; ++y) {
      for (int32 x = 0; x < 40; ++x) {
        stateL = stateL * 1103515245u + 12345u;
        const int32 pL = static_cast<int32>((stateL >> 16) & 0xFF);
        const int32 leftL = x > 0 ? intL.dataE[x - 1 + y * 40] : 0;
        const int32 upL = y > 0 ? intL.dataE[x + (y - 1) * 40] : 0;
        const int32 diagL = x > 0 && y > 0 ? intL.dataE[x - 1 + (y - 1) * 40] : 0;
        intL.dataE[x + y * 40] = pL + leftL + upL - diagL;
      }
    }
    return intL;
  }();
  return imageL;
}

template <class Call>
void cascadeFuzzTry(Call callA) {
  try {
    callA();
  } catch (const ert_Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsd_init();
  static const uint8_t emptyL = 0;
  const bool textL = size > 0 && ((data[0] >= 'a' && data[0] <= 'z') || (data[0] >= 'A' && data[0] <= 'Z'));
  const esm_IOType typeL = textL ? esm_IO_ASCII : esm_IO_BINARY;
  esm_InMemStream inL(size > 0 ? data : &emptyL, static_cast<int64>(size), typeL);
  ebs_ObjectRef refL;
  try {
    ebs_Object* objectL = nullptr;
    refL.read(inL);
    objectL = refL.ptrE.get();
    if (objectL == nullptr) return 0;
    esm_OutMemStream outL(typeL);
    refL.write(outL);
    const auto* featureL = dynamic_cast<const erf_Feature*>(objectL);
    if (featureL == nullptr || !objectL->classId().isDerivedFrom(erf_Feature::staticClassId())) {
      return 0;
    }
    const eim_IntImage& imageL = cascadeFuzzImage();
    for (float scaleL : {1.0f, 1.5f}) {
      cascadeFuzzTry([&] { featureL->activity(imageL, 0, 0, scaleL); });
      cascadeFuzzTry([&] { featureL->activity(imageL, 3, 2, scaleL); });
      cascadeFuzzTry([&] { featureL->activity(imageL, scaleL); });
      for (uint32 flagsL = 0; flagsL < 8; ++flagsL) {
        cascadeFuzzTry([&] { featureL->activity(imageL, 0, 0, scaleL, flagsL); });
        cascadeFuzzTry([&] { featureL->activity(imageL, 39, 29, scaleL, flagsL); });
      }
    }
    cascadeFuzzTry([&] {
      eim_FloatImage paintL;
      featureL->paint(paintL);
    });
    if (const auto* slantL = dynamic_cast<const erf_SlantDetector*>(featureL)) {
      float confidenceL = 0;
      cascadeFuzzTry([&] { slantL->slant(imageL, 0, 0, 1, 5, &confidenceL); });
    }
  } catch (const ert_Error&) {
  }
  return 0;
}
