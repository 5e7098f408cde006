/*
 * Compares the tilt and pan of the incoming graph with the pose of an inner detector and runs that
 * detector on the graph as it is, on a copy with swapped node ids and negated pan, on both, or not
 * at all. A mirrored copy is mirrored again after its run, so the answer is on the side of the
 * input. The mirroring needs a flat list of id pairs, which loading builds from named nodes when a
 * registry was stored. Without a usable result the caller gets confidence 0 and the input graph.
 */
#include "tarsel_legacy/modules/detector/vde_localposedetector.h"

#include <cfloat>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

constexpr int32 localPoseDetectorVersion = 100;

}  // namespace

const ebs_ClassId& vde_LocalPoseDetector::staticClassId() { return vde_classIdArr[0x08]; }

ebs_Object& vde_LocalPoseDetector::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vde_LocalPoseDetector>(
      objectA, "ebs_Object& vde_LocalPoseDetector::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vde_LocalDetector& vde_LocalPoseDetector::operator=(const vde_LocalDetector& detectorA) {
  // The cast picks the ebs_Object overload, which checks the class; without it this overload would
  // call itself without end.
  operator=(static_cast<const ebs_Object&>(detectorA));
  return *this;
}

vde_LocalPoseDetector& vde_LocalPoseDetector::operator=(const vde_LocalPoseDetector& detectorA) {
  if (this == &detectorA) return *this;
  detectorE = detectorA.detectorE;
  nodeIdMapE = detectorA.nodeIdMapE;
  enforcePanSymmetryE = detectorA.enforcePanSymmetryE;
  tiltDevE = detectorA.tiltDevE;
  panDevE = detectorA.panDevE;
  return *this;
}

bool vde_LocalPoseDetector::operator==(const ebs_Object& objectA) const {
  // The class check has to come first, as it is what permits the static_cast. An object of a
  // derived class is compared by these five fields only.
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  const auto& otherL = static_cast<const vde_LocalPoseDetector&>(objectA);
  return detectorE == otherL.detectorE && nodeIdMapE == otherL.nodeIdMapE &&
         enforcePanSymmetryE == otherL.enforcePanSymmetryE && tiltDevE == otherL.tiltDevE &&
         panDevE == otherL.panDevE;
}

esm_OutStream& vde_LocalPoseDetector::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, localPoseDetectorVersion);
  evc_writeField(outA, "detector =             ", detectorE);
  evc_writeField(outA, "node id map =          ", nodeIdMapE);
  evc_writeField(outA, "enforce pan symmetry = ", enforcePanSymmetryE);
  evc_writeField(outA, "tilt dev =             ", tiltDevE);
  evc_writeField(outA, "pan dev =              ", panDevE);
  return outA;
}

esm_InStream& vde_LocalPoseDetector::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, localPoseDetectorVersion);
  // The fields go into a local object first, so an exception on the way leaves this detector as it
  // was. Their order must stay that of write().
  vde_LocalPoseDetector readL;
  evc_readField(inA, "detector =", readL.detectorE);
  evc_readField(inA, "node id map =", readL.nodeIdMapE);
  evc_readField(inA, "enforce pan symmetry =", readL.enforcePanSymmetryE);
  evc_readField(inA, "tilt dev =", readL.tiltDevE);
  evc_readField(inA, "pan dev =", readL.panDevE);
  if (const auto* assocL = dynamic_cast<const ebs_IntAssoc*>(readL.nodeIdMapE.ptrE.get())) {
    // idMap() has built the new list completely before assign() replaces the registry it was built
    // from.
    readL.nodeIdMapE.assign(idMap(*assocL));
  }
  operator=(readL);
  return inA;
}

ets_Float2DVec vde_LocalPoseDetector::pose() const {
  const vde_LocalDetector* detectorL = vde_asLocalDetector(detectorE.ptrE.get());
  ets_Float2DVec poseL = detectorL != nullptr ? detectorL->pose() : ets_Float2DVec(0.0f, 0.0f);
  // Only the pan is dropped. process() asks the inner detector for its pose directly, since it
  // needs the real pan to tell the two sides apart.
  if (enforcePanSymmetryE) poseL.yE = 0.0f;
  return poseL;
}

float vde_LocalPoseDetector::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                     egp_SpatialGraph& outGraphA) const {
  const vde_LocalDetector* detectorL = vde_asLocalDetector(detectorE.ptrE.get());
  if (detectorL == nullptr) {
    throw ert_Error(
        "float vde_LocalPoseDetector::process( const eim_Image& imageA, const egp_SpatialGraph& "
        "inGraphA, egp_SpatialGraph& outGraphA ) const:\nMissing or incorrect detector object");
  }
  // x is the tilt and y the pan, both in degrees, so tiltDevE and panDevE are degrees too. A
  // difference equal to the limit still passes.
  const ets_Float3DVec graphPoseL = vde_poseVec(inGraphA.principalMatE, vde_EULER_ROLL_PAN_TILT);
  const ets_Float2DVec detectorPoseL = detectorL->pose();
  if (std::fabs(detectorPoseL.xE - graphPoseL.xE) > tiltDevE) {
    outGraphA = inGraphA;
    return 0.0f;
  }
  // Starts below any usable confidence, so the first run that does better wins and "no run at all"
  // ends in the negative case below.
  float resultL = -FLT_MAX;
  egp_SpatialGraph resultGraphL;
  if (std::fabs(detectorPoseL.yE - graphPoseL.yE) <= panDevE) {
    resultL = detectorL->process(imageA, inGraphA, resultGraphL);
  }
  // Both runs can happen: with detector pan 3, graph pan 2 and a limit of 10, the differences are
  // 1 and 5. The higher confidence wins and a tie keeps the direct run. The id map is first looked
  // at here, so a bad one goes unnoticed until a graph reaches this branch.
  if (enforcePanSymmetryE && std::fabs(detectorPoseL.yE + graphPoseL.yE) <= panDevE) {
    egp_SpatialGraph mirroredL(inGraphA);
    mirrorNodeIds(mirroredL);
    egp_SpatialGraph placedL;
    const float confL = detectorL->process(imageA, mirroredL, placedL);
    mirrorNodeIds(placedL);
    if (confL > resultL) {
      resultGraphL = placedL;
      resultL = confL;
    }
  }
  // A confidence of exactly 0 is not caught here and still returns the placed graph.
  if (resultL < 0.0f) {
    outGraphA = inGraphA;
    return 0.0f;
  }
  outGraphA = resultGraphL;
  return resultL;
}

void vde_LocalPoseDetector::mirrorNodeIds(egp_SpatialGraph& graphA) const {
  const auto* mapL = dynamic_cast<const ebs_IntArr*>(nodeIdMapE.ptrE.get());
  // Every id needs its partner in the pair it starts or ends.
  if (mapL == nullptr || mapL->sizeE % 2 != 0) {
    throw ert_Error(
        "void vde_LocalPoseDetector::mirrorNodeIds( egp_SpatialGraph& graphA ) const:\ninvalid "
        "node id map");
  }
  for (int32 i = 0; i < graphA.size(); ++i) {
    egp_SpatialNode& nodeL = graphA.spatialNode(i);
    // find() gives sizeE for an id that is not in the map, and such a node keeps its id. Otherwise
    // kL ^ 1 is the other half of the pair: 0 and 1 swap, 2 and 3 swap. The even length checked
    // above keeps that index in range.
    const int32 kL = mapL->find(nodeL.idE);
    if (kL < mapL->sizeE) nodeL.idE = mapL->dataE[kL ^ 1];
  }
  // Tilt and roll survive the round trip through the angles. vde_poseMat() builds with scale 1, so
  // the matrix written back is a pure rotation.
  ets_Float3DVec poseL = vde_poseVec(graphA.principalMatE, vde_EULER_ROLL_PAN_TILT);
  poseL.yE = -poseL.yE;
  graphA.principalMatE = vde_poseMat(poseL, vde_EULER_ROLL_PAN_TILT);
}

ebs_IntArr vde_LocalPoseDetector::idMap(const ebs_IntAssoc& assocA) const {
  const char* signatureL =
      "ebs_IntArr vde_LocalPoseDetector::idMap( const ebs_IntAssoc& assocA ) const";
  ebs_IntArr mapL;
  int32 positionL = 0;
  for (int32 i = 0; i < assocA.size(); ++i) {
    const ebs_String& nameL = assocA.stringsE.dataE[i];
    if (!nameL.find("Left", positionL)) continue;
    if (nameL.find("####", positionL)) {
      throw ert_Error("%s:\npartial string '####' is used as indentifyer in node registry",
                      signatureL);
    }
    // The placeholder keeps the two replacements apart: "EyeLeftRight" becomes "Eye####Right",
    // "Eye####Left" and then "EyeRightLeft". This is why a name that already holds "####" is
    // refused above.
    ebs_String partnerL(nameL);
    partnerL.replaceAll("Left", "####");
    partnerL.replaceAll("Right", "Left");
    partnerL.replaceAll("####", "Right");
    int32 qL = 0;
    if (!assocA.find(partnerL, qL)) continue;
    const int32 pL = assocA.keysE.dataE[i];
    // A name with both words is met from both ends, as its partner holds "Left" too; the second
    // meeting finds both ids present and adds nothing. If pL is present but qL is not, the id
    // already belongs to another pair.
    if (!mapL.contains(pL)) {
      mapL.append(pL);
      mapL.append(qL);
    } else if (!mapL.contains(qL)) {
      throw ert_Error("%s:\nid mismatch (%i, %i)", signatureL, pL, qL);
    }
  }
  return mapL;
}
