// Reads the input as a stored bit-feature scanner or detector, in the text
// form when it starts with a letter and in the binary form otherwise. What
// reads is written back and read again; a scan detector (of either
// library) then scans a small fixed grey image and verifies two windows of
// it, a scanner walks its scales, a local scanner its phases, and a local
// detector refines its reference graph moved by a pixel. Everything must
// end in a result or an error.
#include <cstddef>
#include <cstdint>

#include "fuzz/tarsel_stored_roundtrip.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/bitfeature/vbf_advancedlocalscandetector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localscandetector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localscanner.h"
#include "tarsel_legacy/modules/bitfeature/vbf_scandetector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_scanner.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_scandetector.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

const eim_ByteImage& bitDetFuzzImage() {
  static const eim_ByteImage imageL = [] {
    eim_ByteImage grayL(64, 48);
    for (int32 i = 0; i < grayL.size(); ++i) grayL.dataE[i] = static_cast<uint8>((i * 37) ^ (i >> 3));
    return grayL;
  }();
  return imageL;
}

// The reference graph of a local detector, moved by a pixel.
template <class Detector>
void bitDetFuzzRefine(const Detector& detectorA) {
  const auto* refL = dynamic_cast<const egp_SpatialGraph*>(detectorA.refGraphE.ptrE.get());
  if (refL == nullptr) return;
  egp_SpatialGraph inL(*refL);
  inL.translate(ets_Float2DVec(1.0f, 1.0f));
  egp_SpatialGraph outL;
  detectorA.process(bitDetFuzzImage(), inL, outL);
}

void bitDetFuzzUse(const ebs_Object* objectA) {
  if (objectA == nullptr) return;
  try {
    if (const auto* localL = dynamic_cast<const vbf_LocalScanDetector*>(objectA)) {
      bitDetFuzzRefine(*localL);
    } else if (const auto* advancedL = dynamic_cast<const vbf_AdvancedLocalScanDetector*>(objectA)) {
      bitDetFuzzRefine(*advancedL);
    } else if (const auto* bitImageL = dynamic_cast<const vpf_ScanDetector*>(objectA)) {
      ets_Float3DVecArr ulsL;
      ebs_FloatArr actL;
      bitImageL->process(bitDetFuzzImage(), ulsL, actL);
      ets_Float3DVecArr inL;
      inL.size(2);
      inL[0] = ets_Float3DVec(3.0f, 2.0f, 1.0f);
      inL[1] = ets_Float3DVec(10.0f, 7.0f, 1.5f);
      bitImageL->process(bitDetFuzzImage(), inL, ulsL, actL);
      vde_DetInfoArr infoL;
      ets_IntRect regionL;
      regionL.set(4, 2, 60, 44);
      bitImageL->process(bitDetFuzzImage(), regionL, infoL);
    } else if (const auto* detectorL = dynamic_cast<const vbf_ScanDetector*>(objectA)) {
      ets_Float3DVecArr ulsL;
      ebs_FloatArr actL;
      detectorL->process(bitDetFuzzImage(), ulsL, actL);
      ets_Float3DVecArr inL;
      inL.size(2);
      inL[0] = ets_Float3DVec(3.0f, 2.0f, 1.0f);
      inL[1] = ets_Float3DVec(10.0f, 7.0f, 1.5f);
      detectorL->process(bitDetFuzzImage(), inL, ulsL, actL);
    } else if (const auto* scannerL = dynamic_cast<const vbf_Scanner*>(objectA)) {
      scannerL->setImage(bitDetFuzzImage(), vbf_BitParam(1, 0));
      for (int32 i = 0; i < 64 && scannerL->nextScale(); ++i) {
      }
    } else if (const auto* localL = dynamic_cast<const vbf_LocalScanner*>(objectA)) {
      localL->setImage(bitDetFuzzImage(), vbf_BitParam(1, 0));
      while (localL->nextPhase()) {
        int32 countL = 0;
        while (localL->next() && ++countL < 4096) {
        }
      }
    }
  } catch (const ert_Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarselStoredRoundTrip(data, size, bitDetFuzzUse);
  return 0;
}
