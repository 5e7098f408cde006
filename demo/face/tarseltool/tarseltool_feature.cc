/*
 * Evaluates a stored local feature on windows of a grey image. The model is loaded and its class
 * checked, then a scene is built that holds the image, its integral tables and one patch of the
 * feature's size. The commands share that patch: they move it to a window and then let the
 * feature, or its single atoms, read the tables through it. Windows come from the command line,
 * from a file or from a regular grid, and the grid command adds totals at the end.
 */
#include "demo/face/tarseltool/tarseltool_feature.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquadfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactwavefeature.h"

namespace {

// The stream may hold an object of another class, or none, so the pointer is tested first and then
// the class. Callers can therefore cast the result to vlf_Feature.
ebs_ObjectPtr featureToolModel(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  if (!ptrL || !ptrL->classId().isDerivedFrom(vlf_Feature::staticClassId())) {
    throw ert_Error("tarseltool: '%s' holds no local feature", fileA);
  }
  return ptrL;
}

// An image, its two integral tables and the feature's window over them.
struct FeatureToolScene {
  // The image is built first because patch.init needs it to fill the two tables. The tables are
  // members and live as long as the patch that is used with them.
  FeatureToolScene(const char* fileA, const vlf_Feature& featureA)
      : image(tarselLoadImage(fileA)) {
    patch.init(image, sum, sq);
    // The window takes its size from the feature, which is why a scene is tied to one feature.
    patch.widthE = featureA.patchWidth();
    patch.heightE = featureA.patchHeight();
    // A patch as large as the image is allowed and has a single position. A 24 x 24 patch on a 20
    // x 30 image throws. The scan loops rely on this check for having at least one window.
    if (patch.widthE < 1 || patch.heightE < 1 || patch.widthE > image.widthE ||
        patch.heightE > image.heightE) {
      throw ert_Error("tarseltool: the %i x %i patch does not fit the %i x %i image",
                      patch.widthE, patch.heightE, image.widthE, image.heightE);
    }
  }
  // Moves the window to (x, y); false when it leaves the image.
  bool at(int32 xA, int32 yA) { return patch.move(xA - patch.xE, yA - patch.yE); }

  eim_ByteImage image;
  ebs_IntArr sum;
  ebs_IntArr sq;
  vlf_Patch patch;
};

void featureToolPrint(const vlf_Opinion& opinionA) {
  std::printf("activity = %.9g stage = %u stages = %u status = %i confidence = %.9g\n",
              static_cast<double>(opinionA.activityE), opinionA.stageE, opinionA.stagesE,
              opinionA.statusE, static_cast<double>(opinionA.confidenceE));
}

// The stages a cascade went through: none after a variance rejection.
int32 featureToolStagesSeen(const vlf_Opinion& opinionA) {
  // With status 0, stageE is used as the count itself; otherwise it is the index of the stage
  // where the cascade stopped, and that stage is counted too. So stageE 5 with status 0 gives 5,
  // and stageE 2 with status -1 gives 3.
  if (opinionA.stagesE == 0) return 0;
  return static_cast<int32>(opinionA.stageE) + (opinionA.statusE == 0 ? 0 : 1);
}

void featureToolAtoms(const vlf_Feature& featureA, const vlf_Patch& patchA) {
  // The atoms step through the integral tables, so they need the row length of those tables and
  // not the width of the patch.
  const int32 rowL = patchA.intWidthE;
  // Rectangle atoms need just the sum table and give integers. The other two kinds also take the
  // table of squares and a minimum variance, and give floats.
  if (const auto* rL = dynamic_cast<const vlf_CompactRectFeature*>(&featureA)) {
    for (int32 i = 0; i < rL->atomArrE.sizeE; ++i) {
      std::printf(" %i", rL->atomArrE[i].response(patchA.sumE, rowL));
    }
  } else if (const auto* qL = dynamic_cast<const vlf_CompactQuadFeature*>(&featureA)) {
    for (int32 i = 0; i < qL->atomArrE.sizeE; ++i) {
      std::printf(" %.9g", static_cast<double>(qL->atomArrE[i].response(
                               patchA.sumE, patchA.sqSumE, rowL, qL->minVarianceE)));
    }
  } else if (const auto* wL = dynamic_cast<const vlf_CompactWaveFeature*>(&featureA)) {
    // Worked out once for the atoms of the feature: 4 columns give 1 / 16 = 0.0625.
    const float invL = 1.0f / static_cast<float>(wL->colsE * wL->colsE);
    for (int32 i = 0; i < wL->atomArrE.sizeE; ++i) {
      std::printf(" %.9g", static_cast<double>(wL->atomArrE[i].response(
                               patchA.sumE, patchA.sqSumE, rowL, wL->colsE, wL->minVarianceE,
                               invL)));
    }
  } else {
    throw ert_Error("tarseltool: %s has no atoms", featureA.classId().nameE);
  }
  std::printf("\n");
}

}  // namespace

int tarselRunFeature(int argc, char** argv) {
  // Four arguments are the least, because the model and the image are loaded before the verb is
  // looked at. An unknown verb therefore returns 2 only after both have loaded.
  if (argc < 4 || std::strcmp(argv[0], "feature") != 0) return 2;
  const std::string verbL = argv[1];
  const ebs_ObjectPtr modelL = featureToolModel(argv[2]);
  const auto& featureL = dynamic_cast<const vlf_Feature&>(*modelL);
  FeatureToolScene sceneL(argv[3], featureL);
  if (verbL == "eval" && (argc == 4 || argc == 6)) {
    // Without X and Y the window stays where patch.init placed it.
    if (argc == 6 && !sceneL.at(tarselImageInt(argv[4]), tarselImageInt(argv[5]))) {
      throw ert_Error("tarseltool: the window leaves the image");
    }
    vlf_Opinion opinionL;
    featureL.evaluate(sceneL.patch, opinionL);
    featureToolPrint(opinionL);
    return 0;
  }
  if ((verbL == "evalfile" || verbL == "atoms") && argc == 5) {
    std::ifstream windowsL(argv[4]);
    int32 xL, yL;
    // Numbers are split at white space, so line breaks do not matter for the pairing. Reading ends
    // with the first pair that is not complete.
    while (windowsL >> xL >> yL) {
      // The lines of earlier windows have already been printed when a later window throws.
      if (!sceneL.at(xL, yL)) throw ert_Error("tarseltool: window %i %i leaves the image", xL, yL);
      if (verbL == "atoms") {
        featureToolAtoms(featureL, sceneL.patch);
        continue;
      }
      vlf_Opinion opinionL;
      featureL.evaluate(sceneL.patch, opinionL);
      featureToolPrint(opinionL);
    }
    return 0;
  }
  if (verbL == "scan" && argc == 5) {
    const int32 strideL = tarselImageInt(argv[4]);
    // A stride of 0 would keep the loops below from ending.
    if (strideL < 1) throw ert_Error("tarseltool: the stride must be at least 1");
    int64 windowsL = 0, passedL = 0, stagesL = 0;
    // The last window may touch the border. With an image width of 100, a patch width of 24 and a
    // stride of 10, x runs from 0 to 70, which makes 8 columns.
    for (int32 y = 0; y + sceneL.patch.heightE <= sceneL.image.heightE; y += strideL) {
      for (int32 x = 0; x + sceneL.patch.widthE <= sceneL.image.widthE; x += strideL) {
        // The patch moves by the difference from its present place, so the jump back to the left
        // at a new row needs no special step. The loop bounds keep the window inside, hence the
        // unused result.
        sceneL.at(x, y);
        vlf_Opinion opinionL;
        featureL.evaluate(sceneL.patch, opinionL);
        ++windowsL;
        // Counted before the status test, so rejected windows enter the mean; the printed lines
        // cover the others.
        stagesL += featureToolStagesSeen(opinionL);
        if (opinionL.statusE < 0) continue;
        ++passedL;
        std::printf("%i %i %.9g %u %i %.9g\n", x, y, static_cast<double>(opinionL.activityE),
                    opinionL.stageE, opinionL.statusE, static_cast<double>(opinionL.confidenceE));
      }
    }
    // The casts give %lld the type it needs, whatever type int64 stands for.
    std::printf("windows = %lld passed = %lld mean stages = %.4f\n",
                static_cast<long long>(windowsL), static_cast<long long>(passedL),
                windowsL > 0 ? static_cast<double>(stagesL) / static_cast<double>(windowsL) : 0.0);
    return 0;
  }
  return 2;
}
