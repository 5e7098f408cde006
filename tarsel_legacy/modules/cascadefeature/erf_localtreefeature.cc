/*
 * Scores patches with a tree of threshold nodes and can build that tree from a cascade. Assignment
 * through the base class picks by the source's class: a tree is copied, while a cascade has its
 * stages chained by erf_chainOfStages through their upper successors. The chain is grown with path
 * 1 and then cleared to path 0, which switches it from pass or fail to scoring by margins.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_localtreefeature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/cascadefeature/erf_form.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localcascadefeature.h"

namespace {
constexpr int32 erfLocalTreeVersion = 100;
}  // namespace

void erf_chainOfStages(const ebs_ObjectArr& featureArrA, const ebs_FloatArr& thrArrA,
                       erf_NodeFeature& rootA) {
  rootA.free();
  bool emptyL = true;
  // As in the activity: no stage beyond the thresholds (read past their end).
  for (int32 i = 0; i < featureArrA.size() && i < thrArrA.sizeE; ++i) {
    erf_NodeFeature nodeL;
    nodeL.idE = i;
    // add() follows the path to find the open end, so each node needs path 1 to receive the next
    // stage as its upper successor; with 0 the next add() would throw.
    nodeL.pathE = 1;
    nodeL.thresholdE = thrArrA.dataE[i];
    nodeL.featureRefE.assign(erf_stage(featureArrA, i));
    if (emptyL) {
      // Assigning the first stage also replaces the root's id, threshold and path, which free()
      // leaves as they were.
      rootA = nodeL;
      emptyL = false;
    } else {
      rootA.add(nodeL);
    }
  }
  // With thresholds 0.2 and 0.5, activities 0.6 and 0.9 now score (0.4 + 0.4) / 2 = 0.4, where
  // path 1 would give 1.
  rootA.clearPaths();
}

const ebs_ClassId& erf_LocalTreeFeature::staticClassId() { return erf_classIdArr[0x0D]; }

ebs_Object& erf_LocalTreeFeature::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<erf_LocalTreeFeature, erf_LocalCascadeFeature>(
      objectA, "ebs_Object& erf_LocalTreeFeature::operator=( const ebs_Object& objectA ) : ",
      staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        if constexpr (std::is_same_v<Source, erf_LocalTreeFeature>) {
          operator=(sourceA);
        } else {
          // The copy is taken before free(), so clearing this tree cannot take away the stages it
          // is built from.
          const erf_LocalCascadeFeature cascadeL(sourceA);
          free();
          patchWidthE = cascadeL.patchWidth();
          patchHeightE = cascadeL.patchHeight();
          erf_chainOfStages(cascadeL.featureArrE, cascadeL.thrArrE, rootE);
        }
      });
  return *this;
}

erf_LocalTreeFeature& erf_LocalTreeFeature::operator=(const erf_LocalTreeFeature& treeA) {
  if (&treeA == this) return *this;
  rootE = treeA.rootE;
  patchWidthE = treeA.patchWidthE;
  patchHeightE = treeA.patchHeightE;
  return *this;
}

void erf_LocalTreeFeature::free() {
  patchWidthE = 0;
  patchHeightE = 0;
  rootE.free();
}

esm_OutStream& erf_LocalTreeFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, erfLocalTreeVersion, false);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  erf_writeField(outA, "root = ", rootE);
  return outA;
}

esm_InStream& erf_LocalTreeFeature::read(esm_InStream& inA) {
  erf_readHeader(inA, *this, erfLocalTreeVersion, false);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  erf_readField(inA, "root =", rootE);
  return inA;
}
