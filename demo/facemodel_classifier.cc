/*
 * Trains a classifier of narrow against wide face crops and saves it in one of three module forms.
 * A boosted rectangle cascade is first scored on the crops of both classes. The two mean scores
 * then fix the scale and offset that turn a score into a confidence, so the patch settings and the
 * feature must be in place before scoring. The binary and gender modules wrap the same binary
 * classifier, while the multiclass one reuses its parts and splits the score into two opposed
 * outputs.
 */
#include "demo/facemodel_classifier.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "demo/facemodel_local.h"
#include "demo/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatalt.h"
#include "tarsel_legacy/modules/classifier/vcl_binclassifiermodule.h"
#include "tarsel_legacy/modules/classifier/vcl_multiclassifiermodule.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vlf_binclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_multiclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"
#include "tarsel_legacy/modules/gender/vgc_vclclassifier.h"
#include "tarsel_legacy/modules/vectorop/vop_logitsclop.h"

namespace {

// The eyes and the middle of the mouth of the 24 x 24 crop.
egp_SpatialGraph fmcCropGraph() {
  egp_SpatialGraph graphL;
  vde_appendNode(graphL, 0, ets_Float3DVec(7.5f, 9.5f, 0.0f));
  vde_appendNode(graphL, 1, ets_Float3DVec(16.5f, 9.5f, 0.0f));
  vde_appendNode(graphL, 45, ets_Float3DVec(12.0f, 18.5f, 0.0f));
  return graphL;
}

// The mean score of the crops of one class (face_ or back_ files).
double fmcMeanScore(const vlf_BinClassifier& classifierA, const std::string& dirA,
                    const char* prefixA) {
  // A list that cannot be opened yields no names and ends in the same error as an empty one.
  std::ifstream listL(dirA + "/crops.txt");
  std::string nameL, restL;
  const egp_SpatialGraph graphL = fmcCropGraph();
  double sumL = 0.0;
  int32 countL = 0;
  // The first word of a line is the file name; the rest is read and dropped so that the next pass
  // starts on a new line.
  while (listL >> nameL && std::getline(listL, restL)) {
    // One list serves both classes: cutting the five characters of either prefix turns
    // face_012.pgm into back_012.pgm when prefixA is back_. Each listed crop therefore needs a
    // file of both classes.
    const std::string fileL = dirA + "/" + prefixA + nameL.substr(5);
    eim_ByteImage imageL = tarselLoadImage(fileL.c_str());
    sumL += classifierA.process(imageL, graphL);
    ++countL;
  }
  if (countL == 0) throw ert_Error("facemodel: no crops in '%s/crops.txt'", dirA.c_str());
  return sumL / countL;
}

}  // namespace

// Keep this list in step with facemodelTrainClassifier, which writes a binary module for a kind it
// does not recognise.
bool facemodelIsClassifierKind(const char* kindA) {
  return std::strcmp(kindA, "binclass") == 0 || std::strcmp(kindA, "multiclass") == 0 ||
         std::strcmp(kindA, "gender") == 0;
}

void facemodelTrainClassifier(const char* kindA, const char* synthDirA, const char* outA) {
  vlf_BinClassifier classifierL;
  classifierL.tagE = "narrow";
  classifierL.patchSizeE.widthE = 24;
  classifierL.patchSizeE.heightE = 24;
  classifierL.borderE = 1;
  classifierL.stageBaseE = 0.5f;
  // The nodes' mean (12, 12.5) of the crop lands on the patch's.
  classifierL.patchTrafoE.assign(vlf_PatchImageTrafo(fmcCropGraph(), false, -1, -1,
                                                     vde_RefDistance(0, 1, 9.0f),
                                                     ets_Float2DVec(0.0f, 0.5f)));
  classifierL.featureE.assign(facemodelTrainRect(synthDirA));
  const double narrowL = fmcMeanScore(classifierL, synthDirA, "face_");
  const double wideL = fmcMeanScore(classifierL, synthDirA, "back_");
  // Written as a negation so that NaN means fail too. Equal means would divide by zero below, and
  // reversed ones would flip the sign of the factor.
  if (!(narrowL > wideL)) {
    throw ert_Error("facemodel: the trained cascade does not separate the classes (%g, %g)",
                    narrowL, wideL);
  }
  // The class means land at +4 and -4 before the logistic, about 0.98 and 0.02 after it. With
  // means 3 and 1 the factor is 4, the middle 2 and the offset -8, so 3 gives 4 * 3 - 8 = 4.
  const double factorL = 8.0 / (narrowL - wideL);
  const double middleL = (narrowL + wideL) / 2.0;
  classifierL.confOperatorE.assign(vop_LogitSclOp(static_cast<float>(factorL),
                                                  static_cast<float>(-factorL * middleL), 0.0f,
                                                  1.0f));
  std::printf("narrow %.6g wide %.6g\n", narrowL, wideL);
  if (std::strcmp(kindA, "multiclass") == 0) {
    // Raw score s into (s - middle, middle - s), squashed with the same
    // factor: class 0 (narrow) wins above the middle.
    vlf_MultiClassifier multiL;
    // The same patch settings and feature keep the score on the scale for which middleL and
    // factorL were measured.
    multiL.patchSizeE = classifierL.patchSizeE;
    multiL.borderE = classifierL.borderE;
    multiL.stageBaseE = classifierL.stageBaseE;
    multiL.patchTrafoE = classifierL.patchTrafoE;
    ebs_ObjectArr featuresL;
    featuresL.append() = classifierL.featureE;
    multiL.featureArrE.assign(featuresL);
    ets_FloatAlt splitL;
    // Two rows of one column: a single score goes in and two values come out. With middle 2, a
    // score of 3 gives (1, -1).
    splitL.matE.size(1, 2);
    splitL.matE[0].dataE[0] = 1.0f;
    splitL.matE[1].dataE[0] = -1.0f;
    splitL.vecE.size(2);
    splitL.vecE.dataE[0] = static_cast<float>(-middleL);
    splitL.vecE.dataE[1] = static_cast<float>(middleL);
    multiL.vectorMapE.assign(splitL);
    multiL.confFactorE = static_cast<float>(factorL);
    // The tags follow the row order of the matrix above.
    multiL.tagListE.append(ebs_String("narrow"));
    multiL.tagListE.append(ebs_String("wide"));
    vcl_MultiClassifierModule moduleL;
    moduleL.classifierE.assign(multiL);
    moduleL.save(outA, esm_IO_ASCII);
    return;
  }
  if (std::strcmp(kindA, "gender") == 0) {
    vgc_VclClassifier moduleL;
    moduleL.binClassifierE.assign(classifierL);
    moduleL.save(outA, esm_IO_ASCII);
    return;
  }
  vcl_BinClassifierModule moduleL;
  moduleL.classifierE.assign(classifierL);
  moduleL.save(outA, esm_IO_ASCII);
}
