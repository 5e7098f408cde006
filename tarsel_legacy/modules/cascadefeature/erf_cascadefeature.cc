/*
 * Keeps a cascade as parallel arrays of stage features, thresholds and slopes, and evaluates it on
 * an integer image through erf_cascadeRule. Stages arrive by addStage, by reading a stored form,
 * or by assignment from another cascade or from a tree, whose upper chain is flattened.
 * stageScaleE is derived from the stage count and is not stored, so the paths that change the
 * stages also refresh it. The slopes are stored and copied but are not passed to the activity
 * computation.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_cascadefeature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/modules/cascadefeature/erf_form.h"
#include "tarsel_legacy/modules/cascadefeature/erf_treefeature.h"

namespace {
constexpr int32 erfCascadeVersion = 102;
constexpr const char* erfCascadeAssignSignature =
    "ebs_Object& erf_CascadeFeature::operator=( const ebs_Object& objectA ) : ";
}  // namespace

const ebs_ClassId& erf_CascadeFeature::staticClassId() { return erf_classIdArr[0x03]; }

ebs_Object& erf_CascadeFeature::operator=(const ebs_Object& objectA) {
  // The helper matches the source against the two listed classes and calls the lambda with the
  // concrete type. The signature and class id serve its error report.
  ebs_assignOneOf<erf_CascadeFeature, erf_TreeFeature>(
      objectA, erfCascadeAssignSignature, staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        // The branch must be chosen at compile time, since the lambda is instantiated for both
        // types. For a cascade, operator= resolves to the overload for erf_CascadeFeature; for a
        // tree it would resolve to this very function and recurse.
        if constexpr (std::is_same_v<Source, erf_CascadeFeature>) {
          operator=(sourceA);
        } else {
          // The upper chain of the tree's root; lower successors are dropped.
          const erf_TreeFeature treeL(sourceA);
          // The tree was copied before this call drops the present stages, and the loop below
          // walks that copy.
          free();
          assignGeometry(treeL, true);
          const erf_NodeFeature* nodeL = &treeL.rootE;
          // Stops at the end of the chain or at the first node without a feature. A root A whose
          // upper node is B, itself without an upper node, gives the stages A, B in that order.
          while (nodeL != nullptr && nodeL->feature() != nullptr) {
            // The slope is set to 0 to keep the slope array in step with the other two.
            addStage(*nodeL->feature(), nodeL->thresholdE, 0);
            nodeL = nodeL->upperNode();
          }
        }
      });
  return *this;
}

erf_CascadeFeature& erf_CascadeFeature::operator=(const erf_CascadeFeature& cascadeA) {
  if (&cascadeA == this) return *this;
  featureArrE = cascadeA.featureArrE;
  thrArrE = cascadeA.thrArrE;
  slpArrE = cascadeA.slpArrE;
  refClusterE = cascadeA.refClusterE;
  refIdArrE = cascadeA.refIdArrE;
  patchWidthE = cascadeA.patchWidthE;
  patchHeightE = cascadeA.patchHeightE;
  preferredScanParamE = cascadeA.preferredScanParamE;
  // Recomputed from the copied stages, which keeps it in agreement with their count.
  stageScaleE = erf_stageScale(featureArrE.size());
  return *this;
}

// Empties the stages and reference data but leaves the patch size and preferred scan parameter as
// they were.
void erf_CascadeFeature::free() {
  featureArrE.free();
  thrArrE.free();
  slpArrE.free();
  refClusterE.free();
  refIdArrE.free();
  stageScaleE = 0;
}

// Appends to all three arrays, so that one index addresses the same stage in each.
void erf_CascadeFeature::addStage(const ebs_Object& featureA, float thresholdA, float slopeA) {
  featureArrE.append().assign(featureA);
  thrArrE.append(thresholdA);
  slpArrE.append(slopeA);
  stageScaleE = erf_stageScale(featureArrE.size());
}

esm_OutStream& erf_CascadeFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, erfCascadeVersion, false);
  erf_writeField(outA, "feature arr = ", featureArrE);
  erf_writeField(outA, "thr arr =     ", thrArrE);
  erf_writeField(outA, "ref cluster = ", refClusterE);
  erf_writeField(outA, "ref id arr =  ", refIdArrE);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  erf_writeField(outA, "preferred scan param = ", preferredScanParamE);
  // The slopes come last, after the fields that depend on the version; read() takes them in the
  // same place.
  erf_writeField(outA, "slp arr = ", slpArrE);
  return outA;
}

esm_InStream& erf_CascadeFeature::read(esm_InStream& inA) {
  const int32 versionL = erf_readHeader(inA, *this, erfCascadeVersion, false);
  erf_readField(inA, "feature arr =", featureArrE);
  erf_readField(inA, "thr arr =", thrArrE);
  // Fields are consumed in the order they were written. A version below 101 enters neither branch,
  // so the reference data and patch size are not set here.
  if (versionL >= 102) {
    erf_readField(inA, "ref cluster =", refClusterE);
    erf_readField(inA, "ref id arr =", refIdArrE);
    erf_readField(inA, "patch width =", patchWidthE);
    erf_readField(inA, "patch height =", patchHeightE);
    erf_readField(inA, "preferred scan param =", preferredScanParamE);
  } else if (versionL == 101) {
    // Version 101 holds exactly two reference nodes as separate fields. They are gathered into the
    // arrays used since version 102, node 0 at index 0 and node 1 at index 1. The preferred scan
    // parameter is not part of this version.
    ets_Float2DVec pos0L, pos1L;
    int32 id0L = 0, id1L = 0;
    erf_readField(inA, "ref node pos 0 =", pos0L);
    erf_readField(inA, "ref node pos 1 =", pos1L);
    erf_readField(inA, "ref node id 0 =", id0L);
    erf_readField(inA, "ref node id 1 =", id1L);
    // Both arrays are sized before their elements are assigned by index.
    refClusterE.size(2);
    refClusterE[0] = pos0L;
    refClusterE[1] = pos1L;
    refIdArrE.size(2);
    refIdArrE[0] = id0L;
    refIdArrE[1] = id1L;
    erf_readField(inA, "patch width =", patchWidthE);
    erf_readField(inA, "patch height =", patchHeightE);
  }
  erf_readField(inA, "slp arr =", slpArrE);
  // The scale is not in the stream, so it has to be derived once the stages are read.
  stageScaleE = erf_stageScale(featureArrE.size());
  return inA;
}

void erf_CascadeFeature::paint(eim_FloatImage& imageA) const {
  erf_paintStages(featureArrE, patchWidthE, patchHeightE, imageA);
}

float erf_CascadeFeature::activity(const eim_IntImage& imageA, int32 xA, int32 yA,
                                   float scaleA) const {
  // No stage beyond a shorter threshold array (read past its end).
  const int32 nL = featureArrE.size() < thrArrE.sizeE ? featureArrE.size() : thrArrE.sizeE;
  // The rule asks for a stage's activity by index through the callback, so a stage it does not ask
  // for costs nothing.
  return erf_cascadeRule(nL, thrArrE.dataE, stageScaleE, [&](int32 iA) {
    return erf_stage(featureArrE, iA).activity(imageA, xA, yA, scaleA);
  });
}

float erf_CascadeFeature::activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA,
                                   uint32 mirrorA) const {
  // No stage beyond a shorter threshold array (read past its end).
  const int32 nL = featureArrE.size() < thrArrE.sizeE ? featureArrE.size() : thrArrE.sizeE;
  // Same bound, thresholds and scale as the overload above; mirrorA is handed unchanged to the
  // stages, so a change to the rule's arguments belongs in both.
  return erf_cascadeRule(nL, thrArrE.dataE, stageScaleE, [&](int32 iA) {
    return erf_stage(featureArrE, iA).activity(imageA, xA, yA, scaleA, mirrorA);
  });
}
