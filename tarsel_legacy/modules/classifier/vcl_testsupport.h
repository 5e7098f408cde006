// Tests only: classifiers with set results, and a pre-template holding a
// grey image, optionally chroma, and a graph.
#ifndef TARSEL_CLASSIFIER_VCL_TESTSUPPORT_H_
#define TARSEL_CLASSIFIER_VCL_TESTSUPPORT_H_

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_precue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"
#include "tarsel_legacy/modules/classifier/vcl_binclassifier.h"
#include "tarsel_legacy/modules/classifier/vcl_multiclassifier.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

// Scores every face |scoreE|; remembers the class of the last image.
class VclFixedBinClassifier : public vcl_BinClassifier {
 public:
  explicit VclFixedBinClassifier(float scoreA = 0.0f) : scoreE(scoreA) {}
  // ert_RefCounted is a virtual base, so the most derived class initialises it. It is set up
  // afresh here and takes nothing from the source.
  VclFixedBinClassifier(const VclFixedBinClassifier& cA) : ert_RefCounted(), vcl_BinClassifier() {
    scoreE = cA.scoreE;
  }
  const char* tag() const override { return "narrow"; }
  float process(eim_Image& imageA, const egp_SpatialGraph&) const override {
    lastImageClassE = imageA.classId().nameE;
    return scoreE;
  }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    // The copy constructor carries the score over, so a clone scores like its source.
    ptrL.adoptNew(new VclFixedBinClassifier(*this));
    return ptrL;
  }
  float scoreE;
  // Static, so that the const process can set it and a test can read it without reaching the
  // object that ran. Each run of any instance overwrites it.
  static inline std::string lastImageClassE;
};

// The set values, tags, winner and class value (none when it is the lowest
// float).
class VclFixedMultiClassifier : public vcl_MultiClassifier {
 public:
  VclFixedMultiClassifier() = default;
  // Each field has to be copied by hand here; one left out would fall back to its default in every
  // clone.
  VclFixedMultiClassifier(const VclFixedMultiClassifier& cA)
      : ert_RefCounted(), vcl_MultiClassifier() {
    valuesE = cA.valuesE;
    tagsE = cA.tagsE;
    winnerE = cA.winnerE;
    classValueE = cA.classValueE;
  }
  // The count follows the tags, while process sizes its output by valuesE. A test must give both
  // the same length for indices to match.
  int32 classes() const override { return static_cast<int32>(tagsE.size()); }
  const char* tag(int32 classIdxA) const override {
    // Tested before the vector access, which makes no check of its own: with three tags, index 3
    // throws "no tag 3".
    if (classIdxA < 0 || classIdxA >= classes()) throw ert_Error("no tag %i", classIdxA);
    return tagsE[classIdxA].c_str();
  }
  float process(const eim_Image&, const egp_SpatialGraph&, ebs_FloatArr& valueArrA,
                int32* classIdxPtrA, float* classValuePtrA) const override {
    valueArrA.size(static_cast<int32>(valuesE.size()));
    for (size_t i = 0; i < valuesE.size(); ++i) valueArrA.dataE[i] = valuesE[i];
    // Written even at its default of -1, which the module takes as no winner.
    if (classIdxPtrA != nullptr) *classIdxPtrA = winnerE;
    // The default of about -3.4e38 lies below the limit of -3e38, so the caller's variable keeps
    // its start value; a set value such as 0.4 is passed on.
    if (classValuePtrA != nullptr && classValueE > -3e38f) *classValuePtrA = classValueE;
    return 0.75f;
  }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VclFixedMultiClassifier(*this));
    return ptrL;
  }
  std::vector<float> valuesE;
  std::vector<std::string> tagsE;
  int32 winnerE = -1;
  float classValueE = -3.4028235e38f;
};

// A 4 x 2 grey pre-cue (values 10 (x + 1)), chroma when |withUvA|, and a
// graph of one node.
class VclTestPreCue : public evc_PreCue {
 public:
  explicit VclTestPreCue(bool withUvA = false) : withUvE(withUvA) {}
  VclTestPreCue(const VclTestPreCue& cueA) : ert_RefCounted(), evc_PreCue() {
    withUvE = cueA.withUvE;
  }
  int32 id() const override { return 0; }
  int32 binarySize() const override { return 0; }
  int32 width() const override { return 4; }
  int32 height() const override { return 2; }
  bool hasGraph() const override { return true; }
  void getGraph(egp_SpatialGraph& graphA) const override {
    // Clears what the caller's graph held, so that it ends with exactly one node even when it is
    // reused.
    graphA = egp_SpatialGraph();
    vde_appendNode(graphA, 7, ets_Float3DVec(1.0f, 1.0f, 0.0f));
  }
  bool hasByteImage() const override { return true; }
  void getByteImage(eim_ByteImage& imageA) const override {
    imageA.size(4, 2);
    for (int32 y = 0; y < 2; ++y) {
      // Both rows read 10, 20, 30, 40 for x = 0 to 3.
      for (int32 x = 0; x < 4; ++x) imageA.row(y)[x] = static_cast<uint8>(10 * (x + 1));
    }
  }
  // The flag changes only this answer; getUVByteImage fills the image whatever the flag says.
  bool hasUVByteImage() const override { return withUvE; }
  void getUVByteImage(eim_UVByteImage& imageA) const override {
    imageA.size(4, 2);
    // 4 x 2 pixels make 8 entries, all with the same pair, so the chroma is uniform.
    for (int32 i = 0; i < 8; ++i) imageA.dataE[i] = eim_UVByte{100, 200};
  }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VclTestPreCue(*this));
    return ptrL;
  }
  bool withUvE;
};

#endif  // TARSEL_CLASSIFIER_VCL_TESTSUPPORT_H_
