/*
 * Normalises a face image geometrically and in brightness, then hands its pixels to an
 * exchangeable vector map. project looks up the map, lets pixelVec fit the landmark graph to
 * graphE, warp the image and normalise the pixels, and maps the outcome. Assignment and read pass
 * the same check before they change the projector, so a refused source or stream leaves it intact.
 */
#include "tarsel_legacy/modules/featurespace/vfs_imageprojector.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

namespace {

constexpr int32 imageProjectorMaxSideE = 4096;

void imageProjectorCheck(const vfs_ImageProjector& projectorA, const char* signatureA) {
  // The sides are otherwise taken as they stand. A normalised face is a few
  // dozen pixels wide; a stray model value beyond 4096 would have every
  // projection take gigabytes of memory, and is refused. A negative side is
  // the warp's to refuse, a side of 0 gives an empty image.
  if (projectorA.widthE > imageProjectorMaxSideE || projectorA.heightE > imageProjectorMaxSideE) {
    throw ert_Error("%s:\nimage size %i x %i beyond %i", signatureA, projectorA.widthE, projectorA.heightE,
                    imageProjectorMaxSideE);
  }
  // An empty reference passes, since a default projector has none; project refuses it on use.
  vfs_checkRef(projectorA.vectorMapE, ets_VectorMap::staticClassId(), false, signatureA,
               "vector map");
}

}  // namespace

const ebs_ClassId& vfs_ImageProjector::staticClassId() { return vfs_classIdArr[0x02]; }

ebs_Object& vfs_ImageProjector::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_ImageProjector>(
      objectA, "ebs_Object& vfs_ImageProjector::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vfs_ImageProjector& vfs_ImageProjector::operator=(const vfs_ImageProjector& projectorA) {
  if (&projectorA == this) return *this;
  imageProjectorCheck(projectorA, "vfs_ImageProjector& vfs_ImageProjector::operator=( const "
                                  "vfs_ImageProjector& projectorA )");
  widthE = projectorA.widthE;
  heightE = projectorA.heightE;
  graphE = projectorA.graphE;
  vectorMapE = projectorA.vectorMapE;
  normalizeLandmarksE = projectorA.normalizeLandmarksE;
  return *this;
}

esm_OutStream& vfs_ImageProjector::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 102);
  evc_writeField(outA, "width =  ", widthE);
  evc_writeField(outA, "height = ", heightE);
  evc_writeField(outA, "graph =  ", graphE);
  evc_writeField(outA, "vector map = ", vectorMapE);
  evc_writeField(outA, "normalize landmarks = ", normalizeLandmarksE);
  return outA;
}

esm_InStream& vfs_ImageProjector::read(esm_InStream& inA) {
  vfs_ImageProjector readL;
  // Starting from the present state decides what older streams leave behind: a field they lack
  // keeps this projector's value, so a 1.01 stream does not change normalizeLandmarksE.
  readL = *this;
  const int32 versionL = evc_readHeader(inA, readL, 102);
  // The fields are read strictly in stream order, and in 1.00 the alt stands ahead of the width.
  // Such a stream thus gives alt, width, height and graph, and the vector map condition further
  // down is skipped.
  if (versionL <= 100) {
    ets_FloatAlt altL;
    evc_readField(inA, "alt =", altL);
    readL.vectorMapE.assign(altL);
  }
  evc_readField(inA, "width =", readL.widthE);
  evc_readField(inA, "height =", readL.heightE);
  evc_readField(inA, "graph =", readL.graphE);
  if (versionL >= 101) evc_readField(inA, "vector map =", readL.vectorMapE);
  if (versionL >= 102) evc_readField(inA, "normalize landmarks =", readL.normalizeLandmarksE);
  // Checked here as well as in the assignment so that the error names read.
  imageProjectorCheck(readL, "esm_InStream& vfs_ImageProjector::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}

void vfs_ImageProjector::pixelVec(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                  ets_FloatVec& vecA) const {
  eim_ByteImage normalL;
  // The two branches fit in opposite directions: the RBF map goes from the reference graph to the
  // image graph, as warpInverse takes it, the alt from the image graph to the reference graph, as
  // warp takes it. Swapping the graphs in one branch alone would warp the wrong way.
  if (normalizeLandmarksE) {
    const ege_RBFMap2D rbfL = egp_rbfMap2D(graphE, graphA, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    normalL.warpInverse(imageA, rbfL, widthE, heightE);
  } else {
    const ets_Float2DAlt altL = egp_float2DAlt(graphA, graphE, ets_RIGID_MIRROR);
    normalL.warp(imageA, altL, widthE, heightE);
  }
  // One element per pixel, 64 · 64 = 4096 at the default sides; the vector map has to accept that
  // length.
  vecA = eim_normVec(normalL);
}

void vfs_ImageProjector::project(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                 ets_FloatVec& vecA) const {
  const ets_VectorMap* mapL = vfs_as<ets_VectorMap>(vectorMapE);
  // Tested ahead of the fit and the warp, so a missing map costs no image work.
  if (mapL == nullptr) {
    throw ert_Error(
        "void vfs_ImageProjector::project( const eim_Image& imageA, const egp_SpatialGraph& graphA, "
        "ets_FloatVec& vecA ) const:\nvector map missing");
  }
  // A local vector keeps vecA untouched when the fit or the warp throws.
  ets_FloatVec pixelsL;
  pixelVec(imageA, graphA, pixelsL);
  vecA = mapL->map(pixelsL);
}
