/*
 * Measures a detector module against annotated images. run checks its two references, clones the
 * module and hands the clone the range and roll; for each ground-truth element it loads the image,
 * passes it in once and takes detections out until an unapproved carrier comes. The counts add up
 * over the whole list, so the rates are totals and not means per image. write and read go through
 * the fields in the same order, which has to stay the same in both.
 */
#include "tarsel_legacy/modules/processing/epi_detectortest.h"

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_time.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/esm_path.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

namespace {

constexpr int32 detectorTestVersion = 100;
constexpr const char* detectorTestSignature = "void epi_DetectorTest::run() const";

}  // namespace

const ebs_ClassId& epi_DetectorTest::staticClassId() { return epi_classIdArr[0x25]; }

// Copies the eight fields of this class and leaves the ebs_Test part alone. The copy constructor
// and read both end here, so a field left out of this list would be lost in copies and after
// reading.
ebs_Object& epi_DetectorTest::operator=(const ebs_Object& objectA) {
  const epi_DetectorTest& sourceL = ebs_assignable<epi_DetectorTest>(
      objectA, "ebs_Object& epi_DetectorTest::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  moduleE = sourceL.moduleE;
  minDistanceE = sourceL.minDistanceE;
  maxDistanceE = sourceL.maxDistanceE;
  maxRollE = sourceL.maxRollE;
  groundTruthE = sourceL.groundTruthE;
  graphSimThresholdE = sourceL.graphSimThresholdE;
  maxFprE = sourceL.maxFprE;
  maxFnrE = sourceL.maxFnrE;
  return *this;
}

void epi_DetectorTest::run() const {
  if (moduleE.empty()) throw ert_Error("%s:\nno module defined", detectorTestSignature);
  const auto* moduleL = dynamic_cast<const epi_Module*>(moduleE.ptrE.get());
  if (moduleL == nullptr) throw ert_Error("%s:\nunknown module defined", detectorTestSignature);
  if (groundTruthE.empty()) throw ert_Error("%s:\nno ground truth defined", detectorTestSignature);
  const auto* truthL = dynamic_cast<const ebs_ObjectList*>(groundTruthE.ptrE.get());
  if (truthL == nullptr) {
    throw ert_Error("%s:\nunknown ground truth format", detectorTestSignature);
  }
  // execute is not const, while the stored module is reached as const here, so range and roll go
  // to a clone. cloneL has to stay in scope as long as workL is used.
  const ebs_ObjectPtr cloneL = moduleL->clone();
  auto& workL = dynamic_cast<epi_Module&>(*cloneL);
  float rangeL[2] = {minDistanceE, maxDistanceE};
  float rollL = maxRollE;
  workL.execute("set range", rangeL);
  workL.execute("set roll", &rollL);

  epi_CommonDCR carrierL;
  double secondsL = 0.0;
  int64 pixelsL = 0;
  int32 objectsL = 0;
  int32 missesL = 0;
  int32 falsePositivesL = 0;
  for (int32 e = 0; e < truthL->size(); ++e) {
    // A null entry, an entry that is no object set, a set without item 0 and an item 0 that is no
    // string all leave nameL null and end in the same error.
    const auto* elementL = dynamic_cast<const ebs_ObjectSet*>((*truthL)[e]);
    const auto* nameL = elementL != nullptr && elementL->isId(0)
                            ? dynamic_cast<const ebs_StringObj*>((*elementL)[0])
                            : nullptr;
    if (nameL == nullptr) throw ert_Error("%s:\nimage file missing", detectorTestSignature);
    ert_String pathL;
    esm_resolvePath(pathL, nameL->valueE.cStr(), "QMX_PATH", 4, nullptr);
    // An image that cannot be read, and an annotated object without a graph,
    // end the test with an error naming the image, where the first would end
    // it with the loader's text alone, which names no ground-truth entry, and
    // the second would be compared through an empty pointer.
    eim_RGBByteImage imageL;
    try {
      imageL.load(pathL.cStr());
    } catch (const ert_Error& errorA) {
      throw ert_Error("%s:\ncannot read image '%s':\n%s", detectorTestSignature,
                      nameL->valueE.cStr(), errorA.text());
    }
    std::vector<const egp_SpatialGraph*> annotatedL;
    // Without a list as item 9 the image has no annotated objects: its pixels still count, and any
    // detection in it is a false positive.
    const auto* listL =
        elementL->isId(9) ? dynamic_cast<const ebs_ObjectList*>((*elementL)[9]) : nullptr;
    if (listL != nullptr) {
      for (int32 i = 0; i < listL->size(); ++i) {
        const auto* objectL = dynamic_cast<const ebs_ObjectSet*>((*listL)[i]);
        const auto* graphL = objectL != nullptr && objectL->isId(2)
                                 ? dynamic_cast<const egp_SpatialGraph*>((*objectL)[2])
                                 : nullptr;
        if (graphL == nullptr) {
          throw ert_Error("%s:\nannotated object %i of image '%s' has no graph",
                          detectorTestSignature, i, nameL->valueE.cStr());
        }
        annotatedL.push_back(graphL);
      }
    }
    // bestL indexes this vector, which works because annotatedL has one entry for each list item:
    // an item without a graph has thrown above.
    std::vector<bool> foundL(annotatedL.size(), false);
    imageL >> carrierL;
    // The clock starts after loading and conversion and stops before the out loop, so the time is
    // that of in alone.
    const ebs_Time startL;
    workL.in(carrierL);
    secondsL += ebs_Time().secondsE - startL.secondsE;
    for (epi_CommonDCR outL = workL.out(); outL.approved(); outL = workL.out()) {
      const egp_SpatialGraph& detectedL = outL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
      const int32 bestL =
          listL != nullptr ? egp_bestSimilarGraph(detectedL, *listL, graphSimThresholdE) : -1;
      if (bestL < 0) {
        ++falsePositivesL;
      } else {
        // A second detection of the same object sets a flag that is already set: it is neither
        // another hit nor a false positive.
        foundL[static_cast<size_t>(bestL)] = true;
      }
    }
    // Widened before the multiplication, so that the product is formed in 64 bits.
    pixelsL += static_cast<int64>(imageL.width()) * imageL.height();
    objectsL += static_cast<int32>(annotatedL.size());
    for (const bool f : foundL) missesL += f ? 0 : 1;
  }
  // The guards give 0 when nothing was counted, as with an empty list. One false positive in a 100
  // × 100 image gives 1 * 1.0e6 / 10000 = 100.
  const double fprL = pixelsL > 0 ? falsePositivesL * 1.0e6 / static_cast<double>(pixelsL) : 0.0;
  const double fnrL = objectsL > 0 ? static_cast<double>(missesL) / objectsL : 0.0;
  const double timeL = pixelsL > 0 ? secondsL * 1.0e6 / static_cast<double>(pixelsL) : 0.0;
  // Reported before the checks, so that a failing run still shows its figures.
  message("images  = %i\n", truthL->size());
  message("pixels  = %g\n", static_cast<double>(pixelsL));
  message("objects = %i\n", objectsL);
  message("FPR     = %g (FP/MPixel)\n", fprL);
  message("FNR     = %g\n", fnrL);
  message("Time    = %g (Seconds/MPixel)\n", timeL);
  // A rate equal to its maximum passes. With both rates too high the error names FPR, which is
  // checked first.
  if (fprL > maxFprE) {
    throw ert_Error("%s:\nFPR (%g) exceeds expected maximum (%g)", detectorTestSignature, fprL,
                    static_cast<double>(maxFprE));
  }
  if (fnrL > maxFnrE) {
    throw ert_Error("%s:\nFNR (%g) exceeds expected maximum (%g)", detectorTestSignature, fnrL,
                    static_cast<double>(maxFnrE));
  }
}

esm_OutStream& epi_DetectorTest::write(esm_OutStream& outA) const {
  ebs_Test::write(outA);
  ebs_version(outA, staticClassId(), detectorTestVersion, true);
  evc_writeField(outA, "module              ", moduleE);
  evc_writeField(outA, "min distance        ", minDistanceE);
  evc_writeField(outA, "max distance        ", maxDistanceE);
  evc_writeField(outA, "max roll            ", maxRollE);
  evc_writeField(outA, "ground truth        ", groundTruthE);
  evc_writeField(outA, "graph sim threshold ", graphSimThresholdE);
  evc_writeField(outA, "max fpr             ", maxFprE);
  evc_writeField(outA, "max fnr             ", maxFnrE);
  return outA;
}

// The eight fields are gathered in a local object and assigned at the end, so an error thrown part
// way leaves them as they were. The ebs_Test part is read straight into this object, and operator=
// does not touch it.
esm_InStream& epi_DetectorTest::read(esm_InStream& inA) {
  epi_DetectorTest readL;
  ebs_Test::read(inA);
  ebs_version(inA, staticClassId(), detectorTestVersion, true);
  evc_readField(inA, "module", readL.moduleE);
  evc_readField(inA, "min distance", readL.minDistanceE);
  evc_readField(inA, "max distance", readL.maxDistanceE);
  evc_readField(inA, "max roll", readL.maxRollE);
  evc_readField(inA, "ground truth", readL.groundTruthE);
  evc_readField(inA, "graph sim threshold", readL.graphSimThresholdE);
  evc_readField(inA, "max fpr", readL.maxFprE);
  evc_readField(inA, "max fnr", readL.maxFnrE);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
