// Tests only: doubles of a face detector, a flow, a revisor and a graph
// filter that the trackers can be driven with, and the graph a detection
// stands for.
#ifndef TARSEL_TRACKER_VTR_TESTSUPPORT_H_
#define TARSEL_TRACKER_VTR_TESTSUPPORT_H_

#include <memory>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/tracker/vtr_filter.h"
#include "tarsel_legacy/modules/tracker/vtr_flow.h"
#include "tarsel_legacy/modules/tracker/vtr_revisor.h"

// Three nodes (ids 0, 1, 2) of a face at (x, y) with eye distance 10·s.
inline egp_SpatialGraph vtrTestFace(float xA, float yA, float sA = 1.0f) {
  // Node 0 sits exactly at (x, y), which is why tests read position(0) to see where a face is. For
  // example (20, 30) with scale 2 gives (20, 30), (40, 30) and (30, 46).
  egp_SpatialGraph graphL;
  vde_appendNode(graphL, 0, ets_Float3DVec(xA, yA, 0.0f));
  vde_appendNode(graphL, 1, ets_Float3DVec(xA + 10.0f * sA, yA, 0.0f));
  vde_appendNode(graphL, 2, ets_Float3DVec(xA + 5.0f * sA, yA + 8.0f * sA, 0.0f));
  return graphL;
}

// The third component of the position carries the scale, and createGraph of the detector double
// reads it back from there.
inline vde_DetInfo vtrTestDet(float xA, float yA, float actA, float sA = 1.0f) {
  return vde_DetInfo(ets_Float3DVec(xA, yA, sA), actA, 0.0f, 0.0f, 0.0f, 0, 1);
}

// What the detector double was told and does; shared by its copies.
struct VtrDetectorScript {
  // Every scan reports this whole list again until the test changes it.
  std::vector<vde_DetInfo> dets;
  int32 scans = 0;
  int32 resets = 0;
  // The answer that reset gives to the tracker; it also decides whether reset ever empties the
  // blinds.
  bool resetAnswer = false;
  std::vector<float> range, roll, pan, tilt;
  float sensitivity = 0.0f;
  std::vector<ets_IntRect> blinds;
};

// The copy constructor shares the script, so a test that kept the pointer steers and observes a
// clone as well. The graph is not shared and stays empty in every copy.
class VtrDetectorDouble : public vde_Detector {
 public:
  VtrDetectorDouble() : scriptE(std::make_shared<VtrDetectorScript>()) {}
  VtrDetectorDouble(const VtrDetectorDouble& otherA)
      : ert_RefCounted(), vde_Detector(), scriptE(otherA.scriptE) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VtrDetectorDouble(*this));
    return ptrL;
  }
  int32 patchWidth() const override { return 10; }
  int32 patchHeight() const override { return 10; }
  using vde_Detector::templateGraph;
  const egp_SpatialGraph& templateGraph() const override { return graphE; }
  using vde_Detector::process;
  // Image and region are ignored. The detections are appended to what the array already holds, and
  // the result is the size of the whole array, so a caller that wants only this scan must pass an
  // empty one.
  int32 process(const eim_Image&, const ets_IntRect&, vde_DetInfoArr& infoArrA) const override {
    ++scriptE->scans;
    for (const vde_DetInfo& infoL : scriptE->dets) infoArrA.append(infoL);
    return infoArrA.size();
  }
  bool createGraph(const vde_DetInfo& infoA, const eim_Image&, egp_SpatialGraph& graphA,
                   float* confA) const override {
    // Rebuilds the face from the position and the scale, so a detection at (20, 30) yields a graph
    // whose node 0 is at (20, 30). The confidence is the activity, negative values included, and
    // is written only if a pointer is given.
    graphA = vtrTestFace(infoA.ulsE.xE, infoA.ulsE.yE, infoA.ulsE.zE);
    if (confA != nullptr) *confA = infoA.actE;
    return true;
  }
  // This and the setters below keep only the latest values, and those with a result always accept.
  void setRange(float minA, float maxA) override { scriptE->range = {minA, maxA}; }
  bool setRollRange(float aA, float bA) override {
    scriptE->roll = {aA, bA};
    return true;
  }
  bool setPanRange(float aA, float bA) override {
    scriptE->pan = {aA, bA};
    return true;
  }
  bool setTiltRange(float aA, float bA) override {
    scriptE->tilt = {aA, bA};
    return true;
  }
  bool setSensitivity(float sA) override {
    scriptE->sensitivity = sA;
    return true;
  }
  bool reset() override {
    ++scriptE->resets;
    // The list is emptied on odd-numbered calls only. Blinds attached after such a call outlast
    // the next, even-numbered one, so a test can still look at them once the frame is over.
    if (scriptE->resetAnswer && scriptE->resets % 2 == 1) scriptE->blinds.clear();
    return scriptE->resetAnswer;
  }
  bool attachObject(const ebs_Object& objectA) override {
    // The cast is unchecked: the object must be an ets_IntRect.
    scriptE->blinds.push_back(static_cast<const ets_IntRect&>(objectA));
    return true;
  }

  std::shared_ptr<VtrDetectorScript> scriptE;
  egp_SpatialGraph graphE;
};

// A flow that moves the graph by a set shift per frame and answers a set
// confidence; it counts its inits.
struct VtrFlowScript {
  // Added to every node on each step, so it accumulates: a shift of 2 from x = 0 gives 2, then 4.
  ets_Float3DVec shift;
  float conf = 1.0f;
  int32 inits = 0;
  int32 steps = 0;
};

// Copies share the script but not the graph, so several tracks can use one script while each
// follows its own face. A copy starts with an empty graph and needs init before process gives
// anything useful.
class VtrFlowDouble : public vtr_Flow {
 public:
  VtrFlowDouble() : scriptE(std::make_shared<VtrFlowScript>()) {}
  VtrFlowDouble(const VtrFlowDouble& otherA) : ert_RefCounted(), vtr_Flow(), scriptE(otherA.scriptE) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VtrFlowDouble(*this));
    return ptrL;
  }
  void init(const eim_Image&, const egp_SpatialGraph& inGraphA) const override {
    ++scriptE->inits;
    graphE = inGraphA;
  }
  float process(const eim_Image&, egp_SpatialGraph& outGraphA) const override {
    ++scriptE->steps;
    // The step moves the stored graph and ignores what outGraphA held. A graph corrected elsewhere
    // therefore has no effect until init is called with it.
    for (int32 i = 0; i < graphE.size(); ++i) graphE.position(i) += scriptE->shift;
    outGraphA = graphE;
    return scriptE->conf;
  }
  std::shared_ptr<VtrFlowScript> scriptE;
  // Mutable because init and process are const in the interface but must carry the graph from
  // frame to frame.
  mutable egp_SpatialGraph graphE;
};

// A revisor that answers a set confidence and the input graph shifted.
struct VtrRevisorScript {
  float conf = 1.0f;
  ets_Float3DVec shift;
  int32 calls = 0;
  // Borrowed and never freed here. As the script is shared, the last setDetector call on any copy
  // wins.
  vde_Detector* detector = nullptr;
};

class VtrRevisorDouble : public vtr_Revisor {
 public:
  VtrRevisorDouble() : scriptE(std::make_shared<VtrRevisorScript>()) {}
  VtrRevisorDouble(const VtrRevisorDouble& otherA)
      : ert_RefCounted(), vtr_Revisor(), scriptE(otherA.scriptE) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VtrRevisorDouble(*this));
    return ptrL;
  }
  bool usesDetector() const override { return true; }
  void setDetector(vde_Detector* detectorA) override { scriptE->detector = detectorA; }
  vde_Detector* detector() const override { return scriptE->detector; }
  float process(const eim_Image&, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override {
    ++scriptE->calls;
    // The shift starts from the input graph on each call, so unlike the flow nothing accumulates
    // in the revisor itself.
    outGraphA = inGraphA;
    for (int32 i = 0; i < outGraphA.size(); ++i) outGraphA.position(i) += scriptE->shift;
    return scriptE->conf;
  }
  std::shared_ptr<VtrRevisorScript> scriptE;
};

#endif  // TARSEL_TRACKER_VTR_TESTSUPPORT_H_
