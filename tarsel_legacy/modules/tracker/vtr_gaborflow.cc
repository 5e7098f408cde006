/*
 * Follows a face graph from frame to frame in a small square work image, using Gabor jets taken at
 * a set of points. init comes first: it places the reference graph in the work image, fits the
 * image-to-work transform and stores the points with their first jets. process warps the new frame
 * through the transform left by the call before, moves the points, then corrects the transform so
 * that they return towards the initial cluster. The output graph is derived from the graph given
 * to init, not from the last output. This running state sits in mutable members, so the const
 * methods change it.
 */
#include "tarsel_legacy/modules/tracker/vtr_gaborflow.h"

#include <cmath>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/tracker/vtr_fieldform.h"

namespace {

constexpr int32 gaborFlowVersion = 101;
constexpr size_t gaborFlowWidth = 18;
constexpr const char* gaborFlowInitSignature =
    "void vtr_GaborFlow::init( const eim_Image& imageA, const egp_SpatialGraph& inGraphA ) const";
constexpr const char* gaborFlowProcessSignature =
    "float vtr_GaborFlow::process( const eim_Image& imageA, egp_SpatialGraph& outGraphA ) const";
constexpr const char* gaborFlowReadSignature =
    "esm_InStream& vtr_GaborFlow::read( esm_InStream& inA )";

// The grey image of a byte or segmented colour image.
const eim_ByteImage& gaborFlowGrey(const eim_Image& imageA, const char* signatureA) {
  // Class id and C++ type must both fit; an object that passes just one of the two tests falls
  // through to the error at the end.
  if (imageA.classId().isDerivedFrom(eim_SegmLCByteImage::staticClassId())) {
    if (const auto* colourL = dynamic_cast<const eim_SegmLCByteImage*>(&imageA)) {
      return colourL->yImage();
    }
  }
  if (imageA.classId().isDerivedFrom(eim_ByteImage::staticClassId())) {
    if (const auto* greyL = dynamic_cast<const eim_ByteImage*>(&imageA)) return *greyL;
  }
  throw ert_Error("%s:\neim_ByteImage or eim_SegmLCByteImage required", signatureA);
}

// Apply |firstA|, then |thenA|.
ets_Float2DAlt gaborFlowCompose(const ets_Float2DAlt& thenA, const ets_Float2DAlt& firstA) {
  // From then(first(p)) = T·(F·p + f) + t the matrix is T·F and the shift T·f + t. A first shift
  // of 3 followed by a scaling of 2 gives a shift of 6. Swapping the arguments gives another map.
  return ets_Float2DAlt(thenA.matE * firstA.vecE + thenA.vecE, thenA.matE * firstA.matE);
}

}  // namespace

const ebs_ClassId& vtr_GaborFlow::staticClassId() { return vtr_classIdArr[0x07]; }

ebs_Object& vtr_GaborFlow::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vtr_GaborFlow>(
      objectA, "ebs_Object& vtr_GaborFlow::operator=( const ebs_Object& objectA ) : "));
}

vtr_GaborFlow& vtr_GaborFlow::operator=(const vtr_GaborFlow& flowA) {
  if (this == &flowA) return *this;
  // Only the parameters are copied. Points, jets and transforms stay as they were in the target,
  // so it needs init before process can follow the copied model.
  gaborParamE = flowA.gaborParamE;
  refGraphE = flowA.refGraphE;
  refDistanceE = flowA.refDistanceE;
  workWidthE = flowA.workWidthE;
  yOffsE = flowA.yOffsE;
  initClusterE = flowA.initClusterE;
  dispIterationsE = flowA.dispIterationsE;
  simThrE = flowA.simThrE;
  confOffsetE = flowA.confOffsetE;
  trackTypeE = flowA.trackTypeE;
  return *this;
}

esm_OutStream& vtr_GaborFlow::write(esm_OutStream& outA) const {
  vtr_writeHeader(outA, *this, gaborFlowVersion);
  vtr_writeField(outA, "gabor param =", gaborFlowWidth, gaborParamE);
  vtr_writeField(outA, "ref graph =", gaborFlowWidth, refGraphE);
  vtr_writeField(outA, "ref distance =", gaborFlowWidth, refDistanceE);
  vtr_writeField(outA, "work width =", gaborFlowWidth, workWidthE);
  vtr_writeField(outA, "y offs =", gaborFlowWidth, yOffsE);
  vtr_writeField(outA, "init cluster =", gaborFlowWidth, initClusterE);
  vtr_writeField(outA, "disp iterations =", gaborFlowWidth, dispIterationsE);
  vtr_writeField(outA, "sim thr =", gaborFlowWidth, simThrE);
  vtr_writeField(outA, "conf offset =", gaborFlowWidth, confOffsetE);
  // Text carries the track type by name, binary as a number; read has to make the same split.
  if (outA.ascii()) {
    outA.write(vtr_label("track type =", gaborFlowWidth).c_str());
    ets_writeAltType(outA, trackTypeE);
    outA.write("\n");
  } else {
    outA.write(static_cast<int32>(trackTypeE));
  }
  return outA;
}

esm_InStream& vtr_GaborFlow::read(esm_InStream& inA) {
  // Values go into a fresh object and are assigned at the end, so an error on the way leaves this
  // one unchanged.
  vtr_GaborFlow readL;
  // A 1.00 form has no track type, so the value this object already had is carried over in that
  // case.
  readL.trackTypeE = trackTypeE;
  const int32 versionL = vtr_readHeader(inA, *this, gaborFlowVersion, true);
  evc_readField(inA, "gabor param =", readL.gaborParamE);
  vtr_readRef<egp_SpatialGraph>(inA, "ref graph =", readL.refGraphE, gaborFlowReadSignature);
  if (versionL >= 101) {
    evc_readField(inA, "ref distance =", readL.refDistanceE);
  } else {
    // The plain value is taken as the distance between nodes 0 and 1: a stored 12.5 becomes set(0,
    // 1, 12.5).
    float valueL = 0.0f;
    evc_readField(inA, "ref distance =", valueL);
    readL.refDistanceE.set(0, 1, valueL);
  }
  evc_readField(inA, "work width =", readL.workWidthE);
  if (readL.workWidthE < minWorkWidth || readL.workWidthE > maxWorkWidth) {
    throw ert_Error("%s:\nwork width %i out of range (allowed range is %i ... %i)",
                    gaborFlowReadSignature, readL.workWidthE, minWorkWidth, maxWorkWidth);
  }
  evc_readField(inA, "y offs =", readL.yOffsE);
  evc_readField(inA, "init cluster =", readL.initClusterE);
  evc_readField(inA, "disp iterations =", readL.dispIterationsE);
  evc_readField(inA, "sim thr =", readL.simThrE);
  evc_readField(inA, "conf offset =", readL.confOffsetE);
  if (versionL >= 101) {
    if (inA.ascii()) {
      inA.check("track type =");
      ets_readAltType(inA, readL.trackTypeE);
    } else {
      int32 typeL = 0;
      inA.read(typeL);
      // The number is turned into its name and looked up again, so the field is set by the name
      // lookup and not by the cast alone.
      readL.trackTypeE = ets_altType(ets_string(static_cast<ets_AltType>(typeL)));
    }
  }
  operator=(readL);
  return inA;
}

void vtr_GaborFlow::prepare(const eim_Image& imageA, const char* signatureA) const {
  const eim_ByteImage& greyL = gaborFlowGrey(imageA, signatureA);
  // Overwrites the work image and the cues of the previous frame. The transform must be set
  // beforehand, and jets needed from the earlier frame must already have been extracted.
  eim_filterWarp(workImageE, greyL, currentTransformE, workWidthE, workWidthE, warpBufferE, 2.0f,
                 true);
  cueImageE.init(workImageE, gaborParamE);
}

void vtr_GaborFlow::init(const eim_Image& imageA, const egp_SpatialGraph& inGraphA) const {
  // The result is dropped; the call refuses a wrong image type before any running state is
  // touched.
  gaborFlowGrey(imageA, gaborFlowInitSignature);
  const auto* refL = vtr_refObject<egp_SpatialGraph>(refGraphE);
  if (refL == nullptr) throw ert_Error("%s:\nreference graph missing", gaborFlowInitSignature);
  // The field is public and can be set without passing through read, so the range is tested again
  // before the work image is sized.
  if (workWidthE < minWorkWidth || workWidthE > maxWorkWidth) {
    throw ert_Error("%s:\nwork width %i out of range (allowed range is %i ... %i)",
                    gaborFlowInitSignature, workWidthE, minWorkWidth, maxWorkWidth);
  }
  egp_SpatialGraph workL = *refL;
  initialGraphE = inGraphA;
  // With the roll (z) set to zero the reference graph takes on the face's tilt and pan but stays
  // upright. The roll is left to the transform fitted below, which is what turns the face upright
  // in the work image.
  ets_Float3DVec poseL = vde_poseVec(inGraphA.principalMatE, vde_EULER_ROLL_TILT_PAN);
  poseL.zE = 0.0f;
  workL.mapNodes(vde_poseMat(poseL, vde_EULER_ROLL_PAN_TILT), workL.center());
  const float distanceL = refDistanceE.distance(workL);
  // Written as a negation so that NaN is refused along with zero; the distance is the divisor of
  // the scaling below.
  if (!(distanceL > 0.0f)) {
    throw ert_Error("%s:\nreference nodes %i and %i missing or coincident in the reference graph",
                    gaborFlowInitSignature, refDistanceE.id1E, refDistanceE.id2E);
  }
  workL.scale(refDistanceE.valueE / distanceL, workL.center());
  const int32 halfL = workWidthE / 2;
  const ets_Float3DVec centreL = workL.center();
  // Puts the graph's centre at (half, y offset + half) and z at 0. Width 33 with offset 4 gives
  // half = 16 and the centre (16, 20).
  workL.translate(ets_Float3DVec(static_cast<float>(halfL) - centreL.xE,
                                 static_cast<float>(yOffsE + halfL) - centreL.yE, -centreL.zE));
  // Must precede prepare, which warps through currentTransformE.
  initialTransformE = egp_float2DAlt(initialGraphE, workL, ets_RIGID_L2);
  currentTransformE = initialTransformE;
  prepare(imageA, gaborFlowInitSignature);
  pointsE = initClusterE;
  // The first jets are kept as the yardstick for the confidence, while currentJetsE starts equal
  // and is renewed by each process call that has points.
  cueImageE.extractCues(pointsE, initialJetsE);
  currentJetsE = initialJetsE;
}

float vtr_GaborFlow::process(const eim_Image& imageA, egp_SpatialGraph& outGraphA) const {
  prepare(imageA, gaborFlowProcessSignature);
  const int32 countL = pointsE.size();
  // Without points, or with jets that don't match them in number, there is nothing to fit. Leaving
  // here also keeps the mean below from dividing by zero.
  if (countL == 0 || currentJetsE.size() != countL || initialJetsE.size() != countL) {
    outGraphA = initialGraphE;
    return confOffsetE;
  }
  matchedFromE.size(0);
  matchedToE.size(0);
  std::vector<bool> foundL(static_cast<size_t>(countL), false);
  ege_Cluster2D movedL = pointsE;
  for (int32 i = 0; i < countL; ++i) {
    ets_Float2DVec pL = pointsE[i];
    const evc_Cue& jetL = currentJetsE.cue(i);
    float simL = 0.0f;
    // Each step estimates the offset still left from the current position. simL belongs to the
    // position before the last step was added. With no iterations it stays 0, and the point counts
    // as found only under a threshold of 0 or less.
    for (int32 k = 0; k < dispIterationsE; ++k) {
      ets_Float2DVec dL;
      simL = cueImageE.disp(jetL, pL.xE, pL.yE, dL);
      // Without a displacement every further step gives the same.
      if (dL.xE == 0.0f && dL.yE == 0.0f) break;
      pL = pL + dL;
    }
    if (simL >= simThrE) {
      matchedFromE.append(pointsE[i]);
      matchedToE.append(pL);
      movedL[i] = pL;
      foundL[static_cast<size_t>(i)] = true;
    }
  }
  // Points that were not found follow the motion of the found ones. A full linear map with shift
  // has six unknowns and so needs three point pairs; with fewer, the identity leaves the lost
  // points in place.
  ets_Float2DAlt tL;
  tL.setIdentity();
  if (matchedFromE.size() >= 3) tL = matchedFromE.alt(matchedToE, ets_LINEAR);
  for (int32 i = 0; i < countL; ++i) {
    pointsE[i] = foundL[static_cast<size_t>(i)] ? movedL[i] : tL * pointsE[i];
  }
  // Has to run before the points are mapped back below: the cue image belongs to this frame's
  // warp, and so do the positions at this stage.
  cueImageE.extractCues(pointsE, currentJetsE);
  // The jets just taken at the new positions are the image's jets there.
  double sumL = 0.0;
  // Comparing with the jets from init, not with those of the last frame, makes slow drift show up
  // as falling confidence.
  for (int32 i = 0; i < countL; ++i) {
    ets_Float2DVec dL;
    sumL += initialJetsE.cue(i).disp(currentJetsE.cue(i), dL);
  }
  const float meanL = static_cast<float>(sumL / countL);
  // Maps the moved points back to the initial cluster, as far as the track type allows. If they
  // moved by +1 in x, this shifts by -1, and the next warp brings the face back to its place. The
  // points are mapped along so that they fit that next warp.
  const ets_Float2DAlt aL = pointsE.alt(initClusterE, trackTypeE);
  currentTransformE = gaborFlowCompose(aL, currentTransformE);
  pointsE.map(aL);
  // Goes from the image at init to the work image and back out to the present image. With pure
  // shifts, an initial +10 and a current +9 give +1: the face has moved right by one.
  const ets_Float2DAlt mL = gaborFlowCompose(currentTransformE.inverted(), initialTransformE);
  // The root of the determinant is the mean scale in the plane, so depth grows with the face: a
  // doubling has determinant 4 and scales z by 2. A mirroring map has a negative determinant, and
  // z is then flattened instead of becoming NaN.
  const float detL = mL.matE.det();
  const float zScaleL = detL < 0.0f ? 0.0f : std::sqrt(detL);
  const ets_Float3DAlt moveL(
      ets_Float3DVec(mL.vecE.xE, mL.vecE.yE, 0.0f),
      ets_Float3DMat(mL.matE.a11E, mL.matE.a12E, 0.0f, mL.matE.a21E, mL.matE.a22E, 0.0f, 0.0f, 0.0f,
                     zScaleL));
  outGraphA.map(moveL, initialGraphE);
  return confOffsetE + meanL;
}
