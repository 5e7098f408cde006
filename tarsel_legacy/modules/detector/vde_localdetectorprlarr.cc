/*
 * Runs the detectors of a held array on the same input graph and fuses what they placed into one
 * graph and one confidence. process first checks the array, then follows one of three fusion
 * methods, and finally replaces a negative result by the input graph and 0. The output graph is
 * written after the detectors have run, so an exception from one of them leaves it unchanged. The
 * mean pose comes from a free function that the sequence detector shares.
 */
#include "tarsel_legacy/modules/detector/vde_localdetectorprlarr.h"

#include <cfloat>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

// Stored as 1.01. Forms below 101 carry no fusion method, which read takes into account.
constexpr int32 localDetectorPrlArrVersion = 101;
constexpr const char* prlArrProcessSignature =
    "float vde_LocalDetectorPrlArr::process( const eim_Image& imageA, const egp_SpatialGraph& "
    "inGraphA, egp_SpatialGraph& outGraphA ) const";

}  // namespace

const ebs_ClassId& vde_LocalDetectorPrlArr::staticClassId() { return vde_classIdArr[0x07]; }

ebs_Object& vde_LocalDetectorPrlArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vde_LocalDetectorPrlArr>(
      objectA, "ebs_Object& vde_LocalDetectorPrlArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vde_LocalDetector& vde_LocalDetectorPrlArr::operator=(const vde_LocalDetector& detectorA) {
  // The cast selects the overload that checks the class. Passing detectorA as it is would call
  // this same function again without end.
  operator=(static_cast<const ebs_Object&>(detectorA));
  return *this;
}

vde_LocalDetectorPrlArr& vde_LocalDetectorPrlArr::operator=(
    const vde_LocalDetectorPrlArr& detectorA) {
  if (this == &detectorA) return *this;
  arrE = detectorA.arrE;
  fusionMethodE = detectorA.fusionMethodE;
  return *this;
}

bool vde_LocalDetectorPrlArr::operator==(const ebs_Object& objectA) const {
  // The class check has to come first, as the static_cast below relies on it.
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  const auto& otherL = static_cast<const vde_LocalDetectorPrlArr&>(objectA);
  return arrE == otherL.arrE && fusionMethodE == otherL.fusionMethodE;
}

esm_OutStream& vde_LocalDetectorPrlArr::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, localDetectorPrlArrVersion);
  evc_writeField(outA, "arr = ", arrE);
  evc_writeField(outA, "fusion method = ", fusionMethodE);
  return outA;
}

esm_InStream& vde_LocalDetectorPrlArr::read(esm_InStream& inA) {
  const int32 versionL = evc_readHeader(inA, *this, localDetectorPrlArrVersion);
  // Fields go into a temporary, so an exception while reading leaves this object as it was. For a
  // 1.00 form the temporary's empty method also replaces one set earlier.
  vde_LocalDetectorPrlArr readL;
  evc_readField(inA, "arr =", readL.arrE);
  if (versionL >= 101) evc_readField(inA, "fusion method =", readL.fusionMethodE);
  operator=(readL);
  return inA;
}

ets_Float2DVec vde_meanPose(const ebs_ObjectCollection* collectionA) {
  ets_Float2DVec sumL(0.0f, 0.0f);
  int32 countL = 0;
  for (int32 i = 0; collectionA != nullptr && i < collectionA->size(); ++i) {
    const vde_LocalDetector* detectorL = vde_asLocalDetector((*collectionA)[i]);
    if (detectorL == nullptr) continue;
    const ets_Float2DVec poseL = detectorL->pose();
    sumL.xE += poseL.xE;
    sumL.yE += poseL.yE;
    ++countL;
  }
  // Covers a null collection, an empty one and one without detectors, and avoids a division by 0.
  // Poses (10, 20) and (30, 0) give (20, 10).
  if (countL == 0) return sumL;
  return ets_Float2DVec(sumL.xE / static_cast<float>(countL), sumL.yE / static_cast<float>(countL));
}

ets_Float2DVec vde_LocalDetectorPrlArr::pose() const {
  // The cast gives null for a missing array or one of another class, so the pose is (0, 0) where
  // process would throw.
  return vde_meanPose(dynamic_cast<const ebs_ObjectCollection*>(arrE.ptrE.get()));
}

const vde_LocalDetector& vde_LocalDetectorPrlArr::element(const ebs_ObjectCollection& arrA,
                                                          int32 indexA) const {
  const ebs_Object* objectL = arrA[indexA];
  const vde_LocalDetector* detectorL = vde_asLocalDetector(objectL);
  // Elements are checked as they are reached, so the detectors before a wrong one have already run
  // when this throws.
  if (detectorL == nullptr) {
    throw ert_Error("%s:\narray contains wrong detector object (%s)", prlArrProcessSignature,
                    objectL != nullptr ? objectL->classId().nameE : "ebs_NoClass");
  }
  return *detectorL;
}

float vde_LocalDetectorPrlArr::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                       egp_SpatialGraph& outGraphA) const {
  const ebs_Object* heldL = arrE.ptrE.get();
  const auto* arrL = dynamic_cast<const ebs_ObjectCollection*>(heldL);
  if (heldL != nullptr && arrL == nullptr) {
    throw ert_Error("%s:\nwrong array object (%s)", prlArrProcessSignature, heldL->classId().nameE);
  }
  if (arrL == nullptr || arrL->size() == 0) {
    throw ert_Error("%s:\narray is empty", prlArrProcessSignature);
  }
  const int32 sizeL = arrL->size();
  float resultL = 0.0f;
  egp_SpatialGraph resultGraphL;
  if (fusionMethodE.length() == 0 || fusionMethodE == "max conf") {
    // Starting below any ordinary confidence keeps a negative best visible to the check at the
    // end: -0.2 and -0.5 give -0.2, hence the input graph and 0.
    resultL = -FLT_MAX;
    for (int32 i = 0; i < sizeL; ++i) {
      egp_SpatialGraph placedL;
      const float confL = element(*arrL, i).process(imageA, inGraphA, placedL);
      // The strict comparison keeps the earlier detector on a tie: 0.2, 0.5, 0.5 takes the second.
      if (confL > resultL) {
        resultL = confL;
        resultGraphL = placedL;
      }
    }
  } else if (fusionMethodE == "append nodes") {
    double sumL = 0.0;
    for (int32 i = 0; i < sizeL; ++i) {
      egp_SpatialGraph placedL;
      sumL += element(*arrL, i).process(imageA, inGraphA, placedL);
      // The first graph is taken whole, principal matrix included. Later graphs add their nodes
      // alone, so ids may repeat.
      if (i == 0) {
        resultGraphL = placedL;
        continue;
      }
      for (int32 n = 0; n < placedL.size(); ++n) {
        static_cast<egp_SpatialNode&>(*resultGraphL.addNode()) = placedL.spatialNode(n);
      }
    }
    // Negative confidences count here: 0.2 and -0.8 give -0.3, which the final check turns into
    // the input graph and 0.
    resultL = static_cast<float>(sumL / sizeL);
  } else if (fusionMethodE == "fuse graphs") {
    ets_Float3DMat matSumL(0, 0, 0, 0, 0, 0, 0, 0, 0);
    std::vector<double> weightsL;
    double weightSumL = 0.0;
    int32 positiveL = 0;
    for (int32 i = 0; i < sizeL; ++i) {
      egp_SpatialGraph placedL;
      const float wL = element(*arrL, i).process(imageA, inGraphA, placedL);
      // Written as a negation so that a confidence that is not a number is skipped too.
      if (!(wL > 0.0f)) continue;
      matSumL += wL * placedL.principalMatE;
      weightSumL += wL;
      ++positiveL;
      for (int32 n = 0; n < placedL.size(); ++n) {
        const int32 idL = placedL.spatialNode(n).idE;
        // Nodes are matched by id, not by index, so detectors may place different nodes or place
        // them in another order.
        const int32 atL = resultGraphL.nodeIndex(idL);
        if (atL >= 0) {
          resultGraphL.position(atL) += placedL.position(n) * wL;
          weightsL[static_cast<size_t>(atL)] += wL;
        } else {
          vde_appendNode(resultGraphL, idL, placedL.position(n) * wL);
          // weightsL runs parallel to the nodes of resultGraphL; a node and its weight must be
          // added together.
          weightsL.push_back(wL);
        }
      }
    }
    // Without a positive detector there is nothing to fuse: the input
    // graph stays, where an empty graph with a zero matrix would come out
    // (the weighted mean divides by a weight sum of 0: not a number).
    if (positiveL == 0) {
      outGraphA = inGraphA;
      return 0.0f;
    }
    // Weights 0.5 and 0.25 on matrices of 1 and 3 times the identity give 1.25 / 0.75 = 5/3.
    matSumL *= static_cast<float>(1.0 / weightSumL);
    resultGraphL.principalMatE = matSumL;
    for (int32 n = 0; n < resultGraphL.size(); ++n) {
      // Each node is divided by its own weight sum, because a node placed by some of the detectors
      // has gathered less than weightSumL.
      resultGraphL.position(n) *= static_cast<float>(1.0 / weightsL[static_cast<size_t>(n)]);
    }
    // The mean covers the positive detectors alone: 0.5, -1 and 0.25 give 0.75 / 2 = 0.375.
    resultL = static_cast<float>(weightSumL / positiveL);
  } else {
    throw ert_Error("%s:\nUnhandled fusion method '%s'", prlArrProcessSignature,
                    fusionMethodE.cStr());
  }
  // A result of exactly 0 passes and hands out the fused graph.
  if (resultL < 0.0f) {
    outGraphA = inGraphA;
    return 0.0f;
  }
  outGraphA = resultGraphL;
  return resultL;
}
