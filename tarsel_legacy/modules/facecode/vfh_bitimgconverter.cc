/*
 * Turns the face in a carrier into a bit image. A call runs the landmarker, drops rejected
 * carriers, brings the reference layout to the wanted eye distance, and takes the rectangle
 * between two of its nodes as the output frame. The carrier's image is then warped into that
 * frame, binarised and stored as the visual cue. The layout, the map and the warped image live in
 * mutable members that each call overwrites, so one converter must not process two carriers at
 * once.
 */
#include "tarsel_legacy/modules/facecode/vfh_bitimgconverter.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

namespace {

constexpr int32 bitImgConverterVersion = 102;
constexpr const char* bitImgConverterSignature = "void vfh_BitImgConverter::inProcess() const";

// Pads the label to widthA before the value: "ulc id =" has 8 characters and gets 8 blanks. Labels
// of 16 or more characters need a larger width to keep a blank before the value.
void bitImgConverterWrite(esm_OutStream& outA, const char* labelA, const auto& valueA, size_t widthA = 16) {
  evc_writeField(outA, vfr_paddedLabel(labelA, widthA).c_str(), valueA);
}

// The position of the node with |idA| (the graph's lookup fails for a
// missing id).
const ets_Float3DVec& bitImgNode(const egp_SpatialGraph& graphA, int32 idA) {
  return graphA.position(graphA.nodeIndex(idA));
}

}  // namespace

const ebs_ClassId& vfh_BitImgConverter::staticClassId() { return vfh_classIdArr[0x17]; }

// The work members are left out, since inProcess fills them before it uses them.
ebs_Object& vfh_BitImgConverter::operator=(const ebs_Object& objectA) {
  const vfh_BitImgConverter& sourceL = ebs_assignable<vfh_BitImgConverter>(
      objectA, "ebs_Object& vfh_BitImgConverter::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  lmRefE = sourceL.lmRefE;
  refGraphE = sourceL.refGraphE;
  eyeDistanceE = sourceL.eyeDistanceE;
  warpImageE = sourceL.warpImageE;
  warpGraphE = sourceL.warpGraphE;
  ulcIdE = sourceL.ulcIdE;
  llcIdE = sourceL.llcIdE;
  filterRadiusE = sourceL.filterRadiusE;
  storeGraphE = sourceL.storeGraphE;
  minEyeDistanceE = sourceL.minEyeDistanceE;
  minConfidenceE = sourceL.minConfidenceE;
  return *this;
}

void vfh_BitImgConverter::inProcess() const {
  vfh_runLandmarker(*this, lmRefE, bitImgConverterSignature);
  // Leaves before the work members are touched.
  if (vfh_rejectCarrier(*this, minConfidenceE, minEyeDistanceE)) return;
  const eim_Image& imageL = dcrE.image(epi_MAIN_BYTE_IMAGE);
  const egp_SpatialGraph& graphL = dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH);

  // The graph warp counts only without the image warp; with warpImageE set, warpGraphE has no
  // effect.
  if (!warpImageE && warpGraphE) {
    // The reference layout deformed onto the rigidly aligned landmarks
    // before it is scaled.
    workGraphE = vfh_requiredRef<egp_SpatialGraph>(refGraphE, "ref graph", bitImgConverterSignature);
    egp_SpatialGraph alignedL = graphL;
    // Laying the landmarks over the layout first removes shift and rotation, so that the spline
    // below bends the layout only by the difference in shape. The copy keeps the carrier's own
    // graph unchanged.
    alignedL.map(egp_float2DAlt(alignedL, workGraphE, ets_RIGID_MIRROR));
    // The map is complete before workGraphE, from which it is built, is moved by it. It also
    // carries along layout nodes that have no landmark, as the corner nodes may.
    workGraphE.map(egp_rbfMap2D(workGraphE, alignedL, ets_RIGID_MIRROR, ege_RBF_THIN_PLATE_SPLINE));
    vfh_scaledReference(ebs_ObjectRef(workGraphE), eyeDistanceE, workGraphE, bitImgConverterSignature);
  } else {
    vfh_scaledReference(refGraphE, eyeDistanceE, workGraphE, bitImgConverterSignature);
  }
  // The coded rectangle between the corner nodes.
  const ets_Float3DVec upperL = bitImgNode(workGraphE, ulcIdE);
  // Both corners are copies, so the translation below doesn't change them.
  const ets_Float3DVec lowerL = bitImgNode(workGraphE, llcIdE);
  // Truncated towards zero; a size beyond the 32-bit range (or NaN) has no
  // such integer and saturates (NaN gives 0). The warp refuses a negative
  // size and more pixels than an image holds.
  const int32 widthL = ebs_saturatingCast<int32>(lowerL.xE - upperL.xE);
  const int32 heightL = ebs_saturatingCast<int32>(lowerL.yE - upperL.yE);
  // Puts the upper corner at the origin, so that layout coordinates are pixel coordinates of the
  // output. It has to come before the maps are built from workGraphE.
  workGraphE.translate(ets_Float3DVec(-upperL.xE, -upperL.yE, 0.0f));

  if (warpImageE) {
    // This map leads from the layout to the image, the direction an inverse warp needs to look up
    // the source of each output pixel. The rigid branch below fits the other way, from landmarks
    // to layout.
    egp_setRBFMap2D(workGraphE, graphL, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    normImageE.warpInverse(imageL, rbfMapE, widthL, heightL);
  } else {
    normImageE.warp(imageL, egp_float2DAlt(graphL, workGraphE, ets_RIGID_MIRROR), widthL, heightL);
  }
  vfh_BitImgCue cueL;
  cueL.binarize(normImageE, filterRadiusE);
  // The stored layout is the translated one, in the coordinates of the coded image.
  if (storeGraphE) cueL.refGraphE.assign(workGraphE);
  vfh_storeCue(*this, cueL);
}

esm_OutStream& vfh_BitImgConverter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), bitImgConverterVersion, true);
  bitImgConverterWrite(outA, "lm ref =", lmRefE);
  bitImgConverterWrite(outA, "ref graph =", refGraphE);
  bitImgConverterWrite(outA, "eye distance =", eyeDistanceE);
  bitImgConverterWrite(outA, "warp image =", warpImageE);
  bitImgConverterWrite(outA, "warp graph =", warpGraphE);
  bitImgConverterWrite(outA, "ulc id =", ulcIdE);
  bitImgConverterWrite(outA, "llc id =", llcIdE);
  bitImgConverterWrite(outA, "filter radius =", filterRadiusE);
  bitImgConverterWrite(outA, "store graph =", storeGraphE, 14);
  bitImgConverterWrite(outA, "min eye distance =", minEyeDistanceE, 19);
  bitImgConverterWrite(outA, "min confidence =", minConfidenceE, 17);
  return outA;
}

// Reads into a local converter and assigns at the end, so a read that throws leaves this one as it
// was. The fields must come in the order in which write puts them.
esm_InStream& vfh_BitImgConverter::read(esm_InStream& inA) {
  vfh_BitImgConverter readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), bitImgConverterVersion, true);
  evc_readField(inA, "lm ref =", readL.lmRefE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "eye distance =", readL.eyeDistanceE);
  evc_readField(inA, "warp image =", readL.warpImageE);
  evc_readField(inA, "warp graph =", readL.warpGraphE);
  evc_readField(inA, "ulc id =", readL.ulcIdE);
  evc_readField(inA, "llc id =", readL.llcIdE);
  evc_readField(inA, "filter radius =", readL.filterRadiusE);
  evc_readField(inA, "store graph =", readL.storeGraphE);
  // Fields that an older version lacks keep the default of the fresh converter, -1.
  if (versionL >= 101) evc_readField(inA, "min eye distance =", readL.minEyeDistanceE);
  if (versionL >= 102) evc_readField(inA, "min confidence =", readL.minConfidenceE);
  // The cast selects the overload that copies the module part along with the parameters.
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
