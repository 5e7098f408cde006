/*
 * Runs a stored classifier module on one image and one landmark graph and prints what it answers.
 * The command loads module, graph and image, puts image and graph into a carrier, sends the
 * carrier through the module and prints the class values found in the result. The optional reports
 * come afterwards: they do not use the result carrier but look into the module's own classifier
 * and score its features directly on the same image and graph. The helpers borrow pointers into
 * the loaded objects, so the owning pointers in tarselRunClassify must outlive them.
 */
#include "demo/face/tarseltool/tarseltool_classify.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/classifier/vcl_binclassifiermodule.h"
#include "tarsel_legacy/modules/classifier/vcl_multiclassifiermodule.h"
#include "tarsel_legacy/modules/facefinder/vlf_binclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"
#include "tarsel_legacy/modules/facefinder/vlf_multiclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchwindows.h"
#include "tarsel_legacy/modules/gender/vgc_bipolarsigmoid.h"
#include "tarsel_legacy/modules/gender/vgc_classifier.h"
#include "tarsel_legacy/modules/gender/vgc_gaborgenderfeature.h"
#include "tarsel_legacy/modules/gender/vgc_loglossgaborfeature.h"
#include "tarsel_legacy/modules/gender/vgc_rectgenderfeature.h"
#include "tarsel_legacy/modules/gender/vgc_vclclassifier.h"
#include "tarsel_legacy/modules/processing/epi_module.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

// An empty pointer after reading is turned into an error here, so callers may dereference the
// result at once. The class is not checked; each caller does that with its own message.
ebs_ObjectPtr classifyLoad(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  if (!ptrL) throw ert_Error("tarseltool: '%s' holds no object", fileA);
  return ptrL;
}

constexpr const char* classifySignature = "tarseltool classify";

// A null element fails the cast just as an object of another class does, so both end in the same
// error. The reference points into the classifier, which has to stay loaded while it is used.
const vlf_Feature& classifyFeature(const ebs_Object* objectA) {
  const auto* featureL = dynamic_cast<const vlf_Feature*>(objectA);
  if (featureL == nullptr) throw ert_Error("tarseltool: the classifier holds no vlf_Feature");
  return *featureL;
}

// The window opinions and mean window scores of each feature of the
// module's patch classifier.
void classifyWindows(const epi_Module& moduleA, const eim_ByteImage& imageA,
                     const egp_SpatialGraph& graphA) {
  // Points at a member inside the module. Other module classes leave it null and are refused
  // below, together with modules whose classifier reference is empty.
  const ebs_ObjectRef* classifierL = nullptr;
  if (const auto* binL = dynamic_cast<const vcl_BinClassifierModule*>(&moduleA)) {
    classifierL = &binL->classifierE;
  } else if (const auto* multiL = dynamic_cast<const vcl_MultiClassifierModule*>(&moduleA)) {
    classifierL = &multiL->classifierE;
  } else if (const auto* vclL = dynamic_cast<const vgc_VclClassifier*>(&moduleA)) {
    classifierL = &vclL->binClassifierE;
  }
  if (classifierL == nullptr || classifierL->empty()) {
    throw ert_Error("tarseltool: --windows needs a module over a patch classifier");
  }
  std::vector<const vlf_Feature*> featuresL;
  const ebs_ObjectRef* trafoL = nullptr;
  vlf_PatchSize sizeL;
  int32 borderL = 0;
  float stageBaseL = 0.0f;
  if (const auto* binL = dynamic_cast<const vlf_BinClassifier*>(classifierL->ptrE.get())) {
    // A classifier with a switch is refused because the code below reads the single feature in
    // featureE and takes no account of a switch.
    if (!binL->switchE.empty()) throw ert_Error("tarseltool: --windows takes no switched classifier");
    featuresL.push_back(&classifyFeature(binL->featureE.ptrE.get()));
    trafoL = &binL->patchTrafoE;
    sizeL = binL->patchSizeE;
    borderL = binL->borderE;
    stageBaseL = binL->stageBaseE;
  } else if (const auto* multiL = dynamic_cast<const vlf_MultiClassifier*>(classifierL->ptrE.get())) {
    const auto* arrL = dynamic_cast<const ebs_ObjectCollection*>(multiL->featureArrE.ptrE.get());
    if (arrL == nullptr) throw ert_Error("tarseltool: the classifier holds no feature array");
    // The position in this array becomes F in the printed lines, so the order must stay that of
    // the stored array.
    for (int32 i = 0; i < arrL->size(); ++i) featuresL.push_back(&classifyFeature((*arrL)[i]));
    trafoL = &multiL->patchTrafoE;
    sizeL = multiL->patchSizeE;
    borderL = multiL->borderE;
    stageBaseL = multiL->stageBaseE;
  } else {
    throw ert_Error("tarseltool: --windows takes a vlf_BinClassifier or vlf_MultiClassifier, not %s",
                    classifierL->ptrE->classId().nameE);
  }
  // The layout is checked before the windows are prepared, and prepare() has to come before the
  // side length, the opinions and the scores are asked for.
  vlf_checkPatchLayout(sizeL, borderL, classifySignature);
  vlf_PatchWindows windowsL;
  windowsL.prepare(vlf_checkImageTrafo(imageA, *trafoL, classifySignature), imageA, graphA, sizeL,
                   borderL, classifySignature);
  const int32 sideL = windowsL.windowSide();
  for (size_t f = 0; f < featuresL.size(); ++f) {
    const vlf_Feature& featureL = *featuresL[f];
    windowsL.checkFeature(featureL, classifySignature);
    const int32 activeL = featureL.activeStages();
    std::printf("windows %zu %d %d %.9g\n", f, sideL, activeL, static_cast<double>(stageBaseL));
    for (int32 y = 0; y < sideL; ++y) {
      for (int32 x = 0; x < sideL; ++x) {
        // With a side of 5 each feature gives 25 window lines, x running fastest: (0,0), (1,0) and
        // so on up to (4,4).
        const vlf_Opinion& oL = windowsL.opinion(featureL, x, y);
        std::printf("window %zu %d %d %.9g %u %u %d %.9g\n", f, x, y,
                    static_cast<double>(oL.activityE), oL.stageE, oL.stagesE, oL.statusE,
                    static_cast<double>(oL.confidenceE));
      }
    }
    // Four raw lines follow even when the stored base equals one of the fixed values; a stored
    // base of 0.25 is printed twice.
    for (float baseL : {stageBaseL, 0.0f, 0.25f, 1.0f}) {
      std::printf("raw %zu %.9g %.9g\n", f, static_cast<double>(baseL),
                  static_cast<double>(windowsL.score(featureL, activeL, baseL)));
    }
  }
}

// The score of each gender feature of a vgc_Classifier, and the jet
// magnitudes of its log-loss features.
void classifyFeatures(const epi_Module& moduleA, const eim_ByteImage& imageA,
                      const egp_SpatialGraph& graphA) {
  const auto* classifierL = dynamic_cast<const vgc_Classifier*>(&moduleA);
  if (classifierL == nullptr) throw ert_Error("tarseltool: --features needs a vgc_Classifier");
  // The index counts the skipped elements too: with a rectangle feature, an object of some other
  // class and a Gabor feature in the array, the printed lines carry 0 and 2.
  for (int32 i = 0; i < classifierL->genderFeatureArrE.size(); ++i) {
    const ebs_Object* objectL = classifierL->genderFeatureArrE[i];
    float scoreL = 0.0f;
    if (const auto* rectL = dynamic_cast<const vgc_RectGenderFeature*>(objectL)) {
      scoreL = rectL->score(imageA, graphA);
    } else if (const auto* gaborL = dynamic_cast<const vgc_GaborGenderFeature*>(objectL)) {
      scoreL = gaborL->score(imageA, graphA);
    } else if (const auto* logLossL = dynamic_cast<const vgc_LogLossGaborFeature*>(objectL)) {
      scoreL = logLossL->score(imageA, graphA);
      // score() returns only the final number, so the magnitudes are computed once more here.
      // Parameters, work size and locations all come from the feature's stored fields; a change to
      // one of them here would print magnitudes that do not belong to the score.
      egc_GaborParam paramL;
      paramL.init(logLossL->levelsE, logLossL->orientationsE, logLossL->maximumE,
                  logLossL->factorE, logLossL->sigmaE, logLossL->precisionE);
      eim_ByteImage workL;
      workL.size(logLossL->workSizeE, logLossL->workSizeE);
      std::vector<float> magnitudesL;
      vgc_gaborMagnitudes(imageA, graphA, logLossL->refGraphE, logLossL->workSizeE, paramL,
                          logLossL->gaborLocationsE, workL, magnitudesL);
      std::printf("magnitudes %d", i);
      for (float m : magnitudesL) std::printf(" %.9g", static_cast<double>(m));
      std::printf("\n");
    } else {
      // Also reached for a null element, which fails all three casts, so classId() below is not
      // called on null.
      continue;
    }
    std::printf("feature %d %s %.9g\n", i, objectL->classId().nameE, static_cast<double>(scoreL));
  }
}

}  // namespace

int tarselRunClassify(int argc, char** argv) {
  if (argc < 4) return 2;
  bool windowsL = false;
  bool featuresL = false;
  // The arguments are checked completely before a file is opened, so a usage error loads and
  // prints nothing. The flags may come in either order, and repeating one changes nothing.
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--windows") == 0) {
      windowsL = true;
    } else if (std::strcmp(argv[i], "--features") == 0) {
      featuresL = true;
    } else {
      return 2;
    }
  }
  // Held to the end of the function because moduleObjL and the optional reports point into this
  // object.
  const ebs_ObjectPtr moduleL = classifyLoad(argv[1]);
  const auto* moduleObjL = dynamic_cast<const epi_Module*>(moduleL.get());
  if (moduleObjL == nullptr) {
    throw ert_Error("tarseltool: '%s' holds an object of class '%s', not a module", argv[1],
                    moduleL->classId().nameE);
  }
  const ebs_ObjectPtr graphL = classifyLoad(argv[3]);
  if (dynamic_cast<const egp_SpatialGraph*>(graphL.get()) == nullptr) {
    throw ert_Error("tarseltool: '%s' holds an object of class '%s', not a spatial graph", argv[3],
                    graphL->classId().nameE);
  }
  const eim_ByteImage imageL = tarselLoadImage(argv[2]);
  // The dynamic_cast above has already established the class, so this cast needs no check of its
  // own.
  const auto& spatialL = static_cast<const egp_SpatialGraph&>(*graphL);
  epi_CommonDCR dcrL;
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageL);
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, spatialL);
  dcrL.approved(true);
  const epi_CommonDCR outL = moduleObjL->in(dcrL).out();
  // The two-class modules write class values only.
  try {
    // A library error from confidence() is taken to mean that the module set none: the line is
    // left out and printing goes on.
    const float confidenceL = outL.confidence();
    std::printf("confidence %.9g\n", static_cast<double>(confidenceL));
  } catch (const ert_Error&) {
  }
  // Each entry is tested with isId() before get(). An entry of an unexpected class, or an info
  // value that is no float object, is passed over without an error.
  if (outL.isId(epi_CLASS_INFO)) {
    const auto* infoL = dynamic_cast<const ebs_ObjectSet*>(&outL.get(epi_CLASS_INFO));
    for (int32 i = 0; infoL != nullptr && i < infoL->size(); ++i) {
      const auto* valueL = dynamic_cast<const ebs_FloatObj*>(infoL->at(i).ptrE.get());
      if (valueL == nullptr) continue;
      std::printf("epi_CLASS_INFO %i %.9g\n", infoL->idAt(i), static_cast<double>(valueL->valueE));
    }
  }
  if (outL.isId(epi_CLASS_VALUE)) {
    const auto* valueL = dynamic_cast<const ebs_FloatObj*>(&outL.get(epi_CLASS_VALUE));
    if (valueL != nullptr) std::printf("epi_CLASS_VALUE %.9g\n", static_cast<double>(valueL->valueE));
  }
  if (outL.isId(epi_CLASS_TYPE)) {
    const auto* typeL = dynamic_cast<const ebs_IntObj*>(&outL.get(epi_CLASS_TYPE));
    if (typeL != nullptr) std::printf("epi_CLASS_TYPE %i\n", typeL->valueE);
  }
  // The reports come last, so an error about an unsuitable classifier is thrown after the module's
  // normal output has been printed.
  if (windowsL) classifyWindows(*moduleObjL, imageL, spatialL);
  if (featuresL) classifyFeatures(*moduleObjL, imageL, spatialL);
  return 0;
}
