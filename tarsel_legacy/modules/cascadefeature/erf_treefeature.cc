/*
 * Copies, converts, clears and streams a threshold tree together with the scan geometry around it.
 * Assignment from a generic object either copies another tree or turns a cascade into a chain of
 * nodes under rootE. The stream methods handle the same six fields in the same order, so a change
 * to one has to be made in the other.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_treefeature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/cascadefeature/erf_cascadefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_form.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localtreefeature.h"

namespace {
constexpr int32 erfTreeVersion = 100;
}  // namespace

// The index has to stay in step with the table: 0x0C is the low byte of this class's id, 0x1F00C.
const ebs_ClassId& erf_TreeFeature::staticClassId() { return erf_classIdArr[0x0C]; }

ebs_Object& erf_TreeFeature::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<erf_TreeFeature, erf_CascadeFeature>(
      objectA, "ebs_Object& erf_TreeFeature::operator=( const ebs_Object& objectA ) : ",
      staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        // The lambda is compiled once for each of the two source types, so each version contains
        // just its own branch.
        if constexpr (std::is_same_v<Source, erf_TreeFeature>) {
          operator=(sourceA);
        } else {
          // Copied before free() clears this tree, so the conversion does not depend on the source
          // surviving that step. The geometry and the chain are filled in afterwards, since free()
          // would wipe them.
          const erf_CascadeFeature cascadeL(sourceA);
          free();
          assignGeometry(cascadeL, true);
          erf_chainOfStages(cascadeL.featureArrE, cascadeL.thrArrE, rootE);
        }
      });
  return *this;
}

erf_TreeFeature& erf_TreeFeature::operator=(const erf_TreeFeature& treeA) {
  if (&treeA == this) return *this;
  refClusterE = treeA.refClusterE;
  refIdArrE = treeA.refIdArrE;
  patchWidthE = treeA.patchWidthE;
  patchHeightE = treeA.patchHeightE;
  preferredScanParamE = treeA.preferredScanParamE;
  rootE = treeA.rootE;
  return *this;
}

void erf_TreeFeature::free() {
  freeGeometry();
  rootE.free();
}

esm_OutStream& erf_TreeFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, erfTreeVersion, false);
  // Padding lines up neighbouring values: the labels for patch width and patch height both take 15
  // characters. The labels in read leave out the trailing blanks.
  erf_writeField(outA, "ref cluster = ", refClusterE);
  erf_writeField(outA, "ref id arr =  ", refIdArrE);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  erf_writeField(outA, "preferred scan param = ", preferredScanParamE);
  erf_writeField(outA, "root = ", rootE);
  return outA;
}

esm_InStream& erf_TreeFeature::read(esm_InStream& inA) {
  erf_readHeader(inA, *this, erfTreeVersion, false);
  erf_readField(inA, "ref cluster =", refClusterE);
  erf_readField(inA, "ref id arr =", refIdArrE);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  erf_readField(inA, "preferred scan param =", preferredScanParamE);
  erf_readField(inA, "root =", rootE);
  return inA;
}
