/*
 * Cuts a face out of an image and brings it to the size and place given by a reference graph.
 * process centres and scales a copy of that graph, compares it with the face's graph and warps in
 * one of three ways: by one affine map, by a landmark-driven warp, or by an affine step to a
 * double-size image followed by that warp. The face's graph can be carried along into the output.
 * read takes several stored versions and checks much of what process relies on. The buffers are
 * members, so calls on one object share them.
 */
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

constexpr int32 vlfTrafoVersion = 103;
// The largest output side a stored transform may ask for.
constexpr int32 vlfTrafoMaxSide = 4096;

// The output graph: |srcA| with x, y mapped through |mapA| and z scaled by
// 1 / q, q the root of the determinant of |affineA| (the map's linear part);
// the principal matrix turned by that linear part divided by q.
void vlfTrafoMapGraph(const egp_SpatialGraph& srcA, const ets_VectorMap2D& mapA,
                      const ets_Float2DAlt& affineA, egp_SpatialGraph& dstA) {
  // A linear part that scales by 2 has determinant 4, so qL is 2, kL 0.5, and nL the turn without
  // the scale. A determinant of 0 or below, as a mirroring map has, leaves kL at 1 and avoids both
  // the root of a negative number and a division by zero.
  const float qL = std::sqrt(std::max(0.0f, affineA.matE.det()));
  const float kL = qL > 0.0f ? 1.0f / qL : 1.0f;
  const ets_Float2DMat& mL = affineA.matE;
  const ets_Float3DMat nL(mL.a11E * kL, mL.a12E * kL, 0.0f, mL.a21E * kL, mL.a22E * kL, 0.0f, 0.0f,
                          0.0f, 1.0f);
  dstA = srcA;
  dstA.principalMatE = nL * srcA.principalMatE;
  for (int32 i = 0; i < dstA.size(); ++i) {
    ets_Float3DVec& pL = dstA.position(i);
    ets_Float2DVec qxyL;
    mapA.map(ets_Float2DVec(pL.xE, pL.yE), qxyL);
    pL.xE = qxyL.xE;
    pL.yE = qxyL.yE;
    pL.zE *= kL;
  }
}

// Every node position turned by |matA| (about the origin).
void vlfTrafoRotate(egp_SpatialGraph& graphA, const ets_Float3DMat& matA) {
  for (int32 i = 0; i < graphA.size(); ++i) graphA.position(i) = matA * graphA.position(i);
}

void vlfTrafoTranslate(egp_SpatialGraph& graphA, float dxA, float dyA) {
  for (int32 i = 0; i < graphA.size(); ++i) {
    graphA.position(i).xE += dxA;
    graphA.position(i).yE += dyA;
  }
}

}  // namespace

const ebs_ClassId& vlf_PatchImageTrafo::staticClassId() { return vlf_classIdArr[0x15]; }

vlf_PatchImageTrafo::vlf_PatchImageTrafo(const egp_SpatialGraph& refGraphA, bool fullWarpA,
                                         int32 widthA, int32 heightA,
                                         const vde_RefDistance& refDistanceA,
                                         const ets_Float2DVec& offsetA)
    : fullWarpE(fullWarpA), widthE(widthA), heightE(heightA), offsetE(offsetA) {
  refGraphE.assign(refGraphA);
  refDistanceE = refDistanceA;
}

ebs_Object& vlf_PatchImageTrafo::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_PatchImageTrafo>(
      objectA, "ebs_Object& vlf_PatchImageTrafo::operator=( const ebs_Object& objectA ) : "));
}

vde_ImageTrafo& vlf_PatchImageTrafo::operator=(const vde_ImageTrafo& trafoA) {
  return operator=(ebs_assignable<vlf_PatchImageTrafo>(
      trafoA, "vde_ImageTrafo& vlf_PatchImageTrafo::operator=( const vde_ImageTrafo& trafoA ) : "));
}

// The members process works in, warpBufferE, workImageE and histEqualizerE, are not copied. read
// commits through this operator, so a new stored field has to be added here as well as in write
// and read.
vlf_PatchImageTrafo& vlf_PatchImageTrafo::operator=(const vlf_PatchImageTrafo& trafoA) {
  if (&trafoA == this) return *this;
  refGraphE = trafoA.refGraphE;
  nodeIdMapE = trafoA.nodeIdMapE;
  enforcePositivePanE = trafoA.enforcePositivePanE;
  depthFitE = trafoA.depthFitE;
  fullWarpE = trafoA.fullWarpE;
  widthE = trafoA.widthE;
  heightE = trafoA.heightE;
  refDistanceE = trafoA.refDistanceE;
  offsetE = trafoA.offsetE;
  histEqualizationE = trafoA.histEqualizationE;
  return *this;
}

esm_OutStream& vlf_PatchImageTrafo::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vlfTrafoVersion);
  evc_writeField(outA, "ref graph =            ", refGraphE);
  evc_writeField(outA, "node id map =          ", nodeIdMapE);
  evc_writeField(outA, "enforce positive pan = ", enforcePositivePanE);
  evc_writeField(outA, "depth fit =            ", depthFitE);
  evc_writeField(outA, "full warp =            ", fullWarpE);
  evc_writeField(outA, "width =                ", widthE);
  evc_writeField(outA, "height =               ", heightE);
  evc_writeField(outA, "ref distance =         ", refDistanceE);
  evc_writeField(outA, "offset =               ", offsetE);
  evc_writeField(outA, "hist equalization =    ", histEqualizationE);
  return outA;
}

esm_InStream& vlf_PatchImageTrafo::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vlf_PatchImageTrafo::read( esm_InStream& inA )";
  const int32 versionL = evc_readHeader(inA, *this, vlfTrafoVersion);
  // Starts from the current values, which absent optional fields are to keep, and is committed at
  // the end so that an error leaves this object unchanged.
  vlf_PatchImageTrafo readL(*this);
  const bool asciiL = inA.ascii();
  // Text: an optional field keeps its value when its label is absent.
  const auto optionalL = [&](const char* labelA, auto& valueA, bool storedA) {
    // In text the label decides, whatever the version. Binary data has no labels to match, so the
    // version does: 102 holds a depth fit but no node id map, 101 neither.
    if (asciiL ? inA.match(labelA) : storedA) {
      if constexpr (std::is_arithmetic_v<std::remove_reference_t<decltype(valueA)>>) {
        inA.read(valueA);
      } else {
        valueA.read(inA);
      }
    }
  };
  evc_readField(inA, "ref graph =", readL.refGraphE);
  optionalL("node id map =", readL.nodeIdMapE, versionL >= 103);
  optionalL("enforce positive pan =", readL.enforcePositivePanE, versionL >= 103);
  optionalL("depth fit =", readL.depthFitE, versionL >= 102);
  evc_readField(inA, "full warp =", readL.fullWarpE);
  optionalL("width =", readL.widthE, true);
  optionalL("height =", readL.heightE, true);
  // These versions hold a bare number, which is set together with 0 and 1 as the node ids.
  if (versionL <= 100) {
    float valueL = 0.0f;
    evc_readField(inA, "ref distance =", valueL);
    readL.refDistanceE.set(0, 1, valueL);
  } else {
    evc_readField(inA, "ref distance =", readL.refDistanceE);
  }
  evc_readField(inA, "offset =", readL.offsetE);
  optionalL("hist equalization =", readL.histEqualizationE, true);
  // The stored output size is otherwise taken as it comes to size the
  // output and the warp buffers: a negative side other than -1, or a huge
  // one, would size them wrong or exhaust memory at the first face.
  const auto sizeOkL = [](int32 vA) { return vA == -1 || (vA >= 1 && vA <= vlfTrafoMaxSide); };
  if (!sizeOkL(readL.widthE) || !sizeOkL(readL.heightE)) {
    throw ert_Error("%s:\ninvalid output size %i x %i", signatureL, readL.widthE, readL.heightE);
  }
  // The stored model is otherwise taken as it comes and used as a spatial
  // graph: another class would be cast to one.
  if (!readL.refGraphE.empty() &&
      !readL.refGraphE.ptrE->classId().isDerivedFrom(egp_SpatialGraph::staticClassId())) {
    throw ert_Error("%s:\nwrong ref graph (%s)", signatureL, readL.refGraphE.ptrE->classId().nameE);
  }
  // flipGraph works on an ebs_IntArr, so a stored association is converted here. A map of another
  // class passes and is refused by flipGraph once a flip is needed.
  if (!readL.nodeIdMapE.empty() &&
      readL.nodeIdMapE.ptrE->classId().isDerivedFrom(ebs_IntAssoc::staticClassId())) {
    readL.nodeIdMapE.assign(
        vlf_leftRightIdMap(static_cast<const ebs_IntAssoc&>(*readL.nodeIdMapE.ptrE)));
  }
  operator=(readL);
  return inA;
}

bool vlf_PatchImageTrafo::isSupported(const ebs_ClassId& inClassA, const ebs_ClassId& outClassA,
                                      int32) const {
  // Pairs of eim_ByteImage are what is reported; process also warps a UV pair when fullWarpE is
  // off.
  return inClassA.isDerivedFrom(eim_ByteImage::staticClassId()) &&
         outClassA.isDerivedFrom(eim_ByteImage::staticClassId());
}

void vlf_PatchImageTrafo::process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                                  eim_Image& outImageA, egp_SpatialGraph& outGraphA) const {
  process(inImageA, inGraphA, outImageA, &outGraphA);
}

void vlf_PatchImageTrafo::process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                                  eim_Image& outImageA) const {
  process(inImageA, inGraphA, outImageA, nullptr);
}

void vlf_PatchImageTrafo::flipGraph(egp_SpatialGraph& graphA) const {
  const char* signatureL = "void vlf_PatchImageTrafo::flipGraph( egp_SpatialGraph& graphA ) const";
  if (nodeIdMapE.empty()) throw ert_Error("%s:\nnodeIdMapE not set", signatureL);
  if (!nodeIdMapE.ptrE->classId().isDerivedFrom(ebs_IntArr::staticClassId())) {
    throw ert_Error("%s:\ninvalid node id map", signatureL);
  }
  const ebs_IntArr& mapL = static_cast<const ebs_IntArr&>(*nodeIdMapE.ptrE);
  // Neighbours in the map are partners, as k xor 1 leads from 0 to 1 and back, from 2 to 3 and
  // back. With the map 4, 7, 5, 6 a node of id 4 becomes 7 and one of id 6 becomes 5. Ids not in
  // the map stay, and positions are not moved.
  for (int32 i = 0; i < graphA.size(); ++i) {
    egp_SpatialNode& nodeL = graphA.spatialNode(i);
    for (int32 k = 0; k < mapL.sizeE; ++k) {
      if (mapL[k] != nodeL.idE) continue;
      // An odd-length map leaves its last id without a partner: its k xor 1
      // would lie past the end.
      if ((k ^ 1) < mapL.sizeE) nodeL.idE = mapL[k ^ 1];
      // Needed for the result, not just for speed: an id 4 just turned into 7 would match at the
      // next k and be turned back.
      break;
    }
  }
  // The matrix has to be rebuilt with the Euler order it was split with; another order would give
  // a different rotation from the same angles.
  ets_Float3DVec poseL = vde_poseVec(graphA.principalMatE, vde_EULER_ROLL_PAN_TILT);
  poseL.yE = -poseL.yE;
  graphA.principalMatE = vde_poseMat(poseL, vde_EULER_ROLL_PAN_TILT);
}

void vlf_PatchImageTrafo::process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
                                  eim_Image& outImageA, egp_SpatialGraph* outGraphPtrA) const {
  const char* signatureL =
      "void vlf_PatchImageTrafo::process( const eim_Image& inImageA, const egp_SpatialGraph& "
      "inGraphA, eim_Image& outImageA, egp_SpatialGraph* outGraphPtrA ) const";
  // There is otherwise no model to place: an empty reference would be
  // dereferenced.
  if (refGraphE.empty() ||
      !refGraphE.ptrE->classId().isDerivedFrom(egp_SpatialGraph::staticClassId())) {
    throw ert_Error("%s:\nref graph not set", signatureL);
  }
  const ebs_ClassId& inClassL = inImageA.classId();
  const ebs_ClassId& outClassL = outImageA.classId();
  const bool greyL = inClassL.isDerivedFrom(eim_ByteImage::staticClassId()) &&
                     outClassL.isDerivedFrom(eim_ByteImage::staticClassId());
  const bool uvL = inClassL.isDerivedFrom(eim_UVByteImage::staticClassId()) &&
                   outClassL.isDerivedFrom(eim_UVByteImage::staticClassId());
  // -1 takes the size outImageA has on entry, so the caller has to size it beforehand.
  const int32 wL = widthE == -1 ? outImageA.width() : widthE;
  const int32 hL = heightE == -1 ? outImageA.height() : heightE;

  // A flip changes ids and pose, so it is done on a copy. The output graph is mapped from this
  // copy and therefore carries the flipped ids.
  egp_SpatialGraph gL = inGraphA;
  if (enforcePositivePanE &&
      vde_poseVec(gL.principalMatE, vde_EULER_ROLL_TILT_PAN).yE < 0.0f) {
    flipGraph(gL);
  }

  egp_SpatialGraph rL = static_cast<const egp_SpatialGraph&>(*refGraphE.ptrE);
  // Puts the mean of the nodes at the origin, about which the model is scaled and turned below. An
  // empty graph skips the division by its size.
  if (rL.size() > 0) {
    ets_Float3DVec meanL(0.0f, 0.0f, 0.0f);
    for (int32 i = 0; i < rL.size(); ++i) meanL = meanL + rL.position(i);
    meanL = meanL * (1.0f / static_cast<float>(rL.size()));
    for (int32 i = 0; i < rL.size(); ++i) rL.position(i) = rL.position(i) - meanL;
  }
  const float dL = refDistanceE.distance(rL);
  // The model is otherwise scaled by value / d unchecked: d is -1 when a
  // reference node is missing, which would turn the model inside out, and 0
  // when both stand at one place, a division by zero.
  if (!(dL > 0.0f)) {
    throw ert_Error("%s:\nref graph lacks the reference distance nodes %i and %i", signatureL,
                    refDistanceE.id1E, refDistanceE.id2E);
  }
  // A wanted distance of 30 and a model distance of 1.5 give the factor 20. It applies to z too,
  // so the depth keeps its proportion.
  const float factorL = refDistanceE.valueE / dL;
  for (int32 i = 0; i < rL.size(); ++i) rL.position(i) = rL.position(i) * factorL;

  const float oxL = static_cast<float>(wL) * 0.5f + offsetE.xE;
  const float oyL = static_cast<float>(hL) * 0.5f + offsetE.yE;

  ets_Float3DMat mL;
  mL.setIdentity();
  // sL is the size of the face in the input relative to the placed model: 3 means about three
  // input pixels to one output pixel. It chooses between the two full warps.
  float sL = 0.0f;
  if (depthFitE) {
    const ets_Float3DAlt tL = vde_rigidAltOfGraphs(rL, gL);
    const ets_Float3DVec row0L = tL.matE.row0();
    // A row of a scaled rotation has the scale as its length. Dividing by it leaves a pure
    // rotation that can be split into angles.
    sL = std::sqrt(row0L.xE * row0L.xE + row0L.yE * row0L.yE + row0L.zE * row0L.zE);
    ets_Float3DMat unitL = tL.matE;
    unitL *= 1.0f / (sL > 0.0f ? sL : 1.0f);
    ets_Float3DVec poseL = vde_poseVec(unitL, vde_EULER_ROLL_TILT_PAN);
    // The model takes on the other two angles alone; a turn within the image plane is found by the
    // 2D fit later.
    poseL.zE = 0.0f;
    mL = vde_poseMat(poseL, vde_EULER_ROLL_TILT_PAN);
  } else {
    // A negative determinant, as a mirroring fit has, counts as scale 0 and so leads to the direct
    // warp if fullWarpE is set.
    sL = std::sqrt(std::max(0.0f, egp_float2DAlt(rL, gL, ets_RIGID_MIRROR).matE.det()));
  }

  // The image classes are judged once the model is placed.
  if (!greyL && !uvL) {
    throw ert_Error("%s:\ncombination in-image (%s) and out-image (%s) is not yet supported",
                    signatureL, inClassL.nameE, outClassL.nameE);
  }
  // Past this check a full warp has byte images on both sides, which the casts in its two branches
  // rely on.
  if (uvL && fullWarpE) {
    throw ert_Error(
        "%s:\nfullWarpE = true on combination in-image (%s) and out-image (%s) is not yet "
        "supported",
        signatureL, inClassL.nameE, outClassL.nameE);
  }
  if (!fullWarpE) {
    // Turn first, then shift: the rotation is about the origin and would swing a model already
    // shifted out of place.
    vlfTrafoRotate(rL, mL);
    vlfTrafoTranslate(rL, oxL, oyL);
    // Fitted from the face to the model, so aL leads from input to output coordinates and serves
    // the image and the graph alike.
    const ets_Float2DAlt aL = egp_float2DAlt(gL, rL, ets_RIGID_MIRROR);
    if (greyL) {
      eim_filterWarp(static_cast<eim_ByteImage&>(outImageA),
                     static_cast<const eim_ByteImage&>(inImageA), aL, wL, hL, warpBufferE, 3.0f,
                     true);
    } else {
      eim_filterWarp(static_cast<eim_UVByteImage&>(outImageA),
                     static_cast<const eim_UVByteImage&>(inImageA), aL, wL, hL, warpBufferE, 3.0f,
                     true);
    }
    if (outGraphPtrA != nullptr) vlfTrafoMapGraph(gL, aL, aL, *outGraphPtrA);
  } else if (sL > 2.0f) {
    // A face more than twice the model's size is reduced in two steps. With sL = 6 the affine warp
    // shrinks it by about 3 into the double-size image, and the landmark warp has just the
    // remaining factor of 2 to cover.
    egp_SpatialGraph r2L = rL;
    vlfTrafoRotate(r2L, mL);
    // Positions and shift are both doubled to fit the larger image: the centre 12 of an output 24
    // wide becomes 24 of 48.
    for (int32 i = 0; i < r2L.size(); ++i) r2L.position(i) = r2L.position(i) * 2.0f;
    vlfTrafoTranslate(r2L, 2.0f * oxL, 2.0f * oyL);
    const ets_Float2DAlt aL = egp_float2DAlt(gL, r2L, ets_RIGID_MIRROR);
    if (workImageE.empty() || workImageE.ptrE->classId().idE != eim_ByteImage::staticClassId().idE) {
      workImageE.assign(eim_ByteImage());
    }
    eim_ByteImage& workL = static_cast<eim_ByteImage&>(*workImageE.ptrE);
    eim_filterWarp(workL, static_cast<const eim_ByteImage&>(inImageA), aL, 2 * wL, 2 * hL,
                   warpBufferE, 3.0f, true);
    // The landmark warp reads from the work image, so it needs the face's nodes in that image's
    // coordinates.
    egp_SpatialGraph g2L = gL;
    for (int32 i = 0; i < g2L.size(); ++i) {
      ets_Float3DVec& pL = g2L.position(i);
      ets_Float2DVec qL;
      aL.map(ets_Float2DVec(pL.xE, pL.yE), qL);
      pL = ets_Float3DVec(qL.xE, qL.yE, 0.0f);
    }
    if (outGraphPtrA != nullptr) vlfTrafoMapGraph(gL, aL, aL, *outGraphPtrA);
    // rL may be shifted now that r2L has been copied from it. mL is not applied to it, so the full
    // warp brings the face to the model's own pose.
    vlfTrafoTranslate(rL, oxL, oyL);
    // An inverse warp looks up the source point of an output pixel, so fL leads from the output to
    // the work image. f2L is fitted the other way round to carry the nodes.
    const ege_RBFMap2D fL = egp_rbfMap2D(rL, g2L, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    static_cast<eim_ByteImage&>(outImageA).warpInverse(workL, fL, wL, hL);
    if (outGraphPtrA != nullptr) {
      const ege_RBFMap2D f2L = egp_rbfMap2D(g2L, rL, ets_RIGID_MIRROR, ege_RBF_LINEAR);
      // The graph already stands in the double-size image; the second mapping takes it from there
      // to the output, so its principal matrix is turned by both steps.
      const egp_SpatialGraph interL = *outGraphPtrA;
      vlfTrafoMapGraph(interL, f2L, f2L.alt(), *outGraphPtrA);
    }
  } else {
    // Here the face is at most about twice the model's size, so the landmark warp reads the input
    // image directly, without a work image.
    vlfTrafoTranslate(rL, oxL, oyL);
    const ege_RBFMap2D fL = egp_rbfMap2D(rL, gL, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    static_cast<eim_ByteImage&>(outImageA).warpInverse(inImageA, fL, wL, hL);
    if (outGraphPtrA != nullptr) {
      const ege_RBFMap2D f2L = egp_rbfMap2D(gL, rL, ets_RIGID_MIRROR, ege_RBF_LINEAR);
      vlfTrafoMapGraph(gL, f2L, f2L.alt(), *outGraphPtrA);
    }
  }
  // Equalizes in place after the warp, so it sees the final output pixels; the graph is not
  // affected.
  if (histEqualizationE) histEqualizerE.equalize(outImageA, outImageA);
}
