/*
 * Takes the roll of the landmark graph out of the image, the graph and the image information held
 * in the carrier. A run secures its three inputs first, as the output ids equal the input ids by
 * default, then makes the outputs and either turns image and graph about one whole-pixel centre or
 * copies them. The bounding box, polygon and principal matrix of the output information come last,
 * since they are taken from the finished graph. The six ids are settings that assignment and the
 * stored form carry along.
 */
#include "tarsel_legacy/modules/processing/epi_poscorcnv.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

constexpr int32 posCorCnvVersion = 200;
constexpr const char* posCorCnvSignature = "void epi_PosCorCnv::inProcess() const";

}  // namespace

const ebs_ClassId& epi_PosCorCnv::staticClassId() { return epi_classIdArr[0x13]; }

ebs_Object& epi_PosCorCnv::operator=(const ebs_Object& objectA) {
  const epi_PosCorCnv& sourceL = ebs_assignable<epi_PosCorCnv>(
      objectA, "ebs_Object& epi_PosCorCnv::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  inImageIdE = sourceL.inImageIdE;
  inImageInfoIdE = sourceL.inImageInfoIdE;
  inSpatialGraphIdE = sourceL.inSpatialGraphIdE;
  outImageIdE = sourceL.outImageIdE;
  outImageInfoIdE = sourceL.outImageInfoIdE;
  outSpatialGraphIdE = sourceL.outSpatialGraphIdE;
  return *this;
}

bool epi_PosCorCnv::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == staticClassId().idE;
}

void epi_PosCorCnv::inProcess() const {
  if (!dcrE.isId(inImageIdE)) {
    throw ert_Error("%s: input image '%s' not found in data carrier", posCorCnvSignature,
                    epi_name(inImageIdE));
  }
  if (!dcrE.isId(inImageInfoIdE)) {
    throw ert_Error("%s: input image info '%s' not found in data carrier", posCorCnvSignature,
                    epi_name(inImageInfoIdE));
  }
  if (!dcrE.isId(inSpatialGraphIdE)) {
    throw ert_Error("%s: input graph '%s' not found in data carrier", posCorCnvSignature,
                    epi_name(inSpatialGraphIdE));
  }
  // Copies first: an output id may name its input.
  const ebs_ObjectPtr imagePtrL = dcrE.items().ptr(static_cast<int32>(inImageIdE));
  const eim_ImageInfo infoL = dcrE.imageInfo(inImageInfoIdE);
  const egp_SpatialGraph graphL(dcrE.spatialGraph(inSpatialGraphIdE));
  // A carrier object that is no image makes this cast throw std::bad_cast.
  const auto& imageL = dynamic_cast<const eim_Image&>(*imagePtrL);
  // With equal ids the output has to be a new object, or the rotation would write into the image
  // it is reading.
  dcrE.remove(outImageIdE);
  auto& outImageL =
      static_cast<eim_ByteImage&>(dcrE.set(outImageIdE, eim_ByteImage::staticClassId()));
  auto& outInfoL =
      static_cast<eim_ImageInfo&>(dcrE.set(outImageInfoIdE, eim_ImageInfo::staticClassId()));
  outInfoL = infoL;
  auto& outGraphL = static_cast<egp_SpatialGraph&>(
      dcrE.set(outSpatialGraphIdE, egp_SpatialGraph::staticClassId()));
  const ets_Float3DVec centerL = graphL.center();
  ets_Int2DVec pixelL;
  // Image and graph turn about the same rounded point, or they would drift apart by part of a
  // pixel: a centre of (100.4, 59.6) becomes (100, 60).
  pixelL.import(ets_Float2DVec(centerL.xE, centerL.yE), ebs_ROUND);
  rotationCenterE = ets_Float3DVec(static_cast<float>(pixelL.xE), static_cast<float>(pixelL.yE),
                                   centerL.zE);
  const float rollL = graphL.roll();
  const bool insideL = pixelL.xE >= 0 && pixelL.xE < imageL.width() && pixelL.yE >= 0 &&
                       pixelL.yE < imageL.height();
  // A roll that is not a number fails the comparison and ends in the copy branch, as does a centre
  // off the image, for example x equal to the width.
  if (std::fabs(rollL) >= 1e-20f && insideL) {
    outImageL.rotate(imageL, rollL, pixelL.xE, pixelL.yE);
    // The sign is the opposite of the image's; the two calls have to change together to keep the
    // landmarks on their image points.
    outGraphL.rotate(-rollL, rotationCenterE, graphL);
  } else {
    outImageL = imageL;
    outGraphL = graphL;
  }
  outInfoL.boundingBoxE = outGraphL.boundingBox();
  outInfoL.boundingPolygonE = outGraphL.convexHull();
  outInfoL.principalMatrixE = outGraphL.principalMatE;
}

esm_OutStream& epi_PosCorCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), posCorCnvVersion, false);
  epi_writeNamed(outA, "in image id =           ", inImageIdE);
  epi_writeNamed(outA, "in image info id =      ", inImageInfoIdE);
  epi_writeNamed(outA, "in spatial graph id =   ", inSpatialGraphIdE);
  epi_writeNamed(outA, "out image id =          ", outImageIdE);
  epi_writeNamed(outA, "out image info id =     ", outImageInfoIdE);
  epi_writeNamed(outA, "out spatial graph id =  ", outSpatialGraphIdE);
  epi_writeEndLine(outA, staticClassId());
  return outA;
}

esm_InStream& epi_PosCorCnv::read(esm_InStream& inA) {
  epi_PosCorCnv readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), posCorCnvVersion, false);
  epi_readNamed(inA, "in image id =", readL.inImageIdE);
  epi_readNamed(inA, "in image info id =", readL.inImageInfoIdE);
  epi_readNamed(inA, "in spatial graph id =", readL.inSpatialGraphIdE);
  epi_readNamed(inA, "out image id =", readL.outImageIdE);
  epi_readNamed(inA, "out image info id =", readL.outImageInfoIdE);
  epi_readNamed(inA, "out spatial graph id =", readL.outSpatialGraphIdE);
  // The cast selects the ebs_Object overload, which copies the module part and the six ids; the
  // plain argument would pick the implicit copy assignment instead.
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
