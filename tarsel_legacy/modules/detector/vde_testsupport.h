// Tests only: a local detector double that moves every node by a set shift
// and answers a set confidence, and graphs built from id and position
// lists.
#ifndef TARSEL_DETECTOR_VDE_TESTSUPPORT_H_
#define TARSEL_DETECTOR_VDE_TESTSUPPORT_H_

#include <initializer_list>
#include <memory>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/modules/detector/vde_localdetector.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

// What the detector and its copies saw: calls, the last input graph.
struct VdeLocalDetectorLog {
  int32 calls = 0;
  egp_SpatialGraph lastIn;
};

class VdeFixedLocalDetector : public vde_LocalDetector {
 public:
  VdeFixedLocalDetector(float confA, ets_Float3DVec shiftA, ets_Float2DVec poseA = {0, 0})
      : confE(confA), shiftE(shiftA), poseE(poseA), logE(std::make_shared<VdeLocalDetectorLog>()) {}
  VdeFixedLocalDetector(const VdeFixedLocalDetector& otherA)
      : ert_RefCounted(),
        vde_LocalDetector(),
        confE(otherA.confE),
        shiftE(otherA.shiftE),
        poseE(otherA.poseE),
        matE(otherA.matE),
        logE(otherA.logE) {}
  ets_Float2DVec pose() const override { return poseE; }
  using vde_LocalDetector::process;
  float process(const eim_ByteImage&, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override {
    ++logE->calls;
    logE->lastIn = inGraphA;
    outGraphA = inGraphA;
    for (int32 i = 0; i < outGraphA.size(); ++i) outGraphA.position(i) += shiftE;
    if (matE != nullptr) outGraphA.principalMatE = *matE;
    return confE;
  }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VdeFixedLocalDetector(*this));
    return ptrL;
  }

  float confE;
  ets_Float3DVec shiftE;
  ets_Float2DVec poseE;
  // The principal matrix the placed graph gets, when set.
  std::shared_ptr<ets_Float3DMat> matE;
  std::shared_ptr<VdeLocalDetectorLog> logE;
};

struct VdeTestNode {
  int32 id;
  float x, y, z;
};

inline egp_SpatialGraph vdeTestGraph(std::initializer_list<VdeTestNode> nodesA) {
  egp_SpatialGraph graphL;
  for (const VdeTestNode& n : nodesA) vde_appendNode(graphL, n.id, ets_Float3DVec(n.x, n.y, n.z));
  return graphL;
}

#endif  // TARSEL_DETECTOR_VDE_TESTSUPPORT_H_
