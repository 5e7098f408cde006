/*
 * Cuts or resamples a face from an image into a vpt_SclPreCue and moves the landmark graph into
 * the same pixel coordinates. createPreCue fits the reference graph to the landmarks, derives
 * scale and crop rectangle from that map, and picks one of three ways to produce the pixels. The
 * size and hash come last, since they are taken from the finished object's binary form. The other
 * methods copy and store the reference settings that createPreCue relies on.
 */
#include "tarsel_legacy/modules/pretemplate/vpt_sclprecuecreator.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/pretemplate/vpt_cropframe.h"
#include "tarsel_legacy/modules/pretemplate/vpt_sclprecue.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

namespace {

const char kSclCreateSignature[] =
    "void vpt_SclPreCueCreator::createPreCue( const eim_Image& imageA, const egp_SpatialGraph& graphA, "
    "int32 idA, evc_PreCue& preCueA ) const";

// Turns a coordinate into a pixel edge within 0 to limitA, dropping the fraction: 12.7 with limit
// 640 gives 12. The negated comparison sends NaN to 0 too, before the integer cast, which has no
// defined result for it.
int32 sclClip(double vA, int32 limitA) {
  if (!(vA > 0.0)) return 0;
  if (vA >= limitA) return limitA;
  return static_cast<int32>(vA);
}

}  // namespace

const ebs_ClassId& vpt_SclPreCueCreator::staticClassId() { return vpt_classIdArr[0x002]; }

const ebs_ClassId& vpt_SclPreCueCreator::preCueClassId() const { return vpt_SclPreCue::staticClassId(); }

ebs_Object& vpt_SclPreCueCreator::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpt_SclPreCueCreator>(
      objectA, "ebs_Object& vpt_SclPreCueCreator::operator=( const ebs_Object& objectA ) : "));
}

evc_PreCueCreator& vpt_SclPreCueCreator::operator=(const evc_PreCueCreator& creatorA) {
  // Goes through the class check of the ebs_Object overload; the cast keeps this from calling
  // itself.
  operator=(static_cast<const ebs_Object&>(creatorA));
  return *this;
}

vpt_SclPreCueCreator& vpt_SclPreCueCreator::operator=(const vpt_SclPreCueCreator& creatorA) {
  if (&creatorA == this) return *this;
  refGraphE = creatorA.refGraphE;
  refDistanceE = creatorA.refDistanceE;
  refCenterE = creatorA.refCenterE;
  refWidthE = creatorA.refWidthE;
  refHeightE = creatorA.refHeightE;
  sclThrE = creatorA.sclThrE;
  return *this;
}

esm_OutStream& vpt_SclPreCueCreator::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  evc_writeField(outA, "ref graph =    ", refGraphE);
  evc_writeField(outA, "ref distance = ", refDistanceE);
  evc_writeField(outA, "ref center =   ", refCenterE);
  evc_writeField(outA, "ref width =    ", refWidthE);
  evc_writeField(outA, "ref height =   ", refHeightE);
  evc_writeField(outA, "scl thr =      ", sclThrE);
  return outA;
}

esm_InStream& vpt_SclPreCueCreator::read(esm_InStream& inA) {
  // Filled completely before the assignment below, so a failed read changes no setting of this
  // object.
  vpt_SclPreCueCreator readL;
  vop_readHeader(inA, readL, 100);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "ref distance =", readL.refDistanceE);
  evc_readField(inA, "ref center =", readL.refCenterE);
  evc_readField(inA, "ref width =", readL.refWidthE);
  evc_readField(inA, "ref height =", readL.refHeightE);
  evc_readField(inA, "scl thr =", readL.sclThrE);
  operator=(readL);
  return inA;
}

void vpt_SclPreCueCreator::createPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                        int32 idA, evc_PreCue& preCueA) const {
  const eim_SegmLCByteImage* colourL = nullptr;
  const eim_ByteImage& greyL = vpt_greyOf(imageA, kSclCreateSignature, &colourL);
  // The class id is tested before the cast, and both failures end in the same null pointer and
  // error.
  auto* preCueL = preCueA.classId().isDerivedFrom(vpt_SclPreCue::staticClassId())
                      ? dynamic_cast<vpt_SclPreCue*>(&preCueA)
                      : nullptr;
  if (preCueL == nullptr) {
    throw ert_Error("%s:\ninvalid preCueA (%s); must be vpt_SclPreCue", kSclCreateSignature,
                    preCueA.classId().nameE);
  }
  // Stays empty when no reference is set; vpt_referenceDistance then gets the distance of an empty
  // graph and reports the missing nodes.
  egp_SpatialGraph refL;
  if (!refGraphE.empty()) refL = dynamic_cast<const egp_SpatialGraph&>(refGraphE.object(egp_SpatialGraph::staticClassId()));
  const float distanceL = vpt_referenceDistance(vpt_nodeDistance(refL), kSclCreateSignature);
  // g is otherwise the node distance over the ref distance; a ref distance
  // of 0 (the placeholder default) would divide by zero.
  if (!(refDistanceE > 0.0f)) {
    throw ert_Error("%s:\nref distance %g is not positive", kSclCreateSignature, static_cast<double>(refDistanceE));
  }
  // Model units per reference unit, the crop centre in the model and in
  // the image, image pixels per reference unit.
  const float gL = distanceL / refDistanceE;
  const ets_Float3DVec modelCentreL = refL.center() + refCenterE * gL;
  const ets_Float3DAlt t0L = vde_rigidAltOfGraphs(refL, graphA);
  const ets_Float3DVec ctrL = t0L * modelCentreL;
  // For a rotation with uniform scale s the determinant is s cubed, so the cube root recovers s
  // whatever the roll. With gL = 1 and a face at 2.5 pixels per model unit, tL is 2.5.
  const float tL = gL * std::cbrt(t0L.matE.det());
  float wL = 0.0f;
  float hL = 0.0f;
  vpt_rollCropSize(t0L.matE, refWidthE, refHeightE, wL, hL);
  // The rectangle lies around the projected centre: centre 320, tL 2.5 and wL 40 give a left edge
  // of 320 - 50 = 270.
  const double x0L = ctrL.xE - tL * wL / 2.0;
  const double y0L = ctrL.yE - tL * hL / 2.0;
  const int32 leftL = sclClip(x0L, greyL.widthE);
  const int32 topL = sclClip(y0L, greyL.heightE);
  // The added 1 makes up for the truncation in sclClip, so a partly covered last pixel is
  // included: 270 + 100 + 1 = 371, hence 101 columns. Past the image border the edge stops at the
  // image size.
  const int32 rightL = sclClip(x0L + tL * wL + 1.0, greyL.widthE);
  const int32 bottomL = sclClip(y0L + tL * hL + 1.0, greyL.heightE);
  egp_SpatialGraph outGraphL(graphA);
  // The threshold is compared with the scale first and with 2 afterwards. Threshold 3 cuts out a
  // face at 2.5 and block-averages one at 4.7; threshold 1.5 warps faces at 1.5 and at 4.7 alike.
  if (sclThrE > tL) {
    // A small face: the rectangle at the image's own resolution.
    preCueL->imageE.size(rightL - leftL, bottomL - topL);
    for (int32 y = topL; y < bottomL; ++y) {
      for (int32 x = leftL; x < rightL; ++x) {
        preCueL->imageE.dataE[(y - topL) * (rightL - leftL) + (x - leftL)] = greyL.dataE[y * greyL.widthE + x];
      }
    }
    // Uses the clipped integer corner rather than x0L and y0L, because that is the pixel which
    // became column 0, row 0.
    outGraphL.translate(ets_Float3DVec(-static_cast<float>(leftL), -static_cast<float>(topL), 0.0f));
  } else if (sclThrE < 2.0f) {
    ets_Float3DMat matL;
    matL.setIdentity();
    matL *= 1.0f / tL;
    // Divides by tL and puts the face centre in the middle of the crop. With tL 1.5, wL 40 and
    // centre 320, x = 350 goes to 233.33 + 20 - 213.33 = 40, the right edge.
    const ets_Float3DAlt mapL(ets_Float3DVec(wL / 2, hL / 2, 0.0f) - matL * ctrL, matL);
    eim_filterWarp(preCueL->imageE, greyL, ets_Float2DAlt(mapL), vpt_cropPixels(wL), vpt_cropPixels(hL), 3.0f,
                   true);
    outGraphL.mapNodes(mapL);
  } else {
    // Block means of V x V pixels over the rectangle cut to multiples of V.
    const int32 vL = static_cast<int32>(tL);
    // Integer division drops the columns that fill no whole block: 189 columns with vL 4 give 47,
    // and one is left out.
    const int32 outWL = (rightL - leftL) / vL;
    const int32 outHL = (bottomL - topL) / vL;
    preCueL->imageE.size(outWL, outHL);
    int64 writtenL = 0;
    const int64 areaL = static_cast<int64>(vL) * vL;
    for (int32 by = 0; by < outHL; ++by) {
      for (int32 bx = 0; bx < outWL; ++bx) {
        int64 sumL = 0;
        for (int32 y = 0; y < vL; ++y) {
          const uint8* rowL = greyL.dataE + static_cast<int64>(topL + by * vL + y) * greyL.widthE + leftL + bx * vL;
          for (int32 x = 0; x < vL; ++x) sumL += rowL[x];
        }
        // Rounds to nearest with halves upwards: a 2 x 2 block with sum 10 gives (20 + 4) / 8 = 3
        // for a mean of 2.5.
        const int64 meanL = (2 * sumL + areaL) / (2 * areaL);
        preCueL->imageE.dataE[by * outWL + bx] = static_cast<uint8>(meanL > 255 ? 255 : meanL);
        ++writtenL;
      }
    }
    if (writtenL != preCueL->imageE.sizeE) throw ert_Error("%s:\ninternal size mismatch", kSclCreateSignature);
    outGraphL.translate(ets_Float3DVec(-static_cast<float>(leftL), -static_cast<float>(topL), 0.0f));
    // Scaling about the origin is right only after the shift has put the crop corner there. A node
    // 30 pixels from the left edge ends at 7.5 for vL 4.
    outGraphL.scale(1.0f / static_cast<float>(vL), ets_Float3DVec(0.0f, 0.0f, 0.0f));
  }
  preCueL->graphE = outGraphL;
  preCueL->idE = idA;
  // Both fields are part of the bytes being hashed, so they are zeroed first; whoever recomputes
  // the hash has to zero them as well.
  preCueL->binarySizeE = 0;
  preCueL->hashE = 0;
  ebs_ByteArr formL;
  preCueL->writeToByteArr(formL, esm_IO_BINARY);
  preCueL->binarySizeE = formL.sizeE;
  uint32 hashL = 0;
  // The shift cycles through 0 to 3 with the position, so five bytes of value 1 add up to 1 + 2 +
  // 4 + 8 + 1 = 16.
  for (int32 i = 0; i < formL.sizeE; ++i) hashL += static_cast<uint32>(formL.dataE[i]) << (i % 4);
  preCueL->hashE = hashL;
}
