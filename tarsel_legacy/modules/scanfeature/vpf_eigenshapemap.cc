/*
 * Holds a linear shape model and passes it to egp_projectShape. Assignments of less specific type
 * are narrowed step by step to the typed overload, which copies the four fields. write and read
 * handle those fields in one shared order. The size check guards both entry points: read applies
 * it before taking over a model, and map repeats it because the fields are public and may have
 * changed since.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_eigenshapemap.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"

namespace {
constexpr int32 vpfEigenShapeMapVersion = 100;
}  // namespace

const ebs_ClassId& vpf_EigenShapeMap::staticClassId() { return vpf_classIdArr[0x16]; }

ebs_Object& vpf_EigenShapeMap::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_EigenShapeMap>(
      objectA, "ebs_Object& vpf_EigenShapeMap::operator=( const ebs_Object& objectA ) : "));
}

egp_SpatialMap& vpf_EigenShapeMap::operator=(const egp_SpatialMap& mapA) {
  // The cast selects the class-checking overload; without it the call would resolve to this
  // function again and never end.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vpf_EigenShapeMap& vpf_EigenShapeMap::operator=(const vpf_EigenShapeMap& mapA) {
  if (&mapA == this) return *this;
  refGraphE = mapA.refGraphE;
  avgE = mapA.avgE;
  eigenMatE = mapA.eigenMatE;
  subDimE = mapA.subDimE;
  return *this;
}

// The stored sizes are otherwise taken as they come, while the projection
// reads the mean and every eigen row at 2 values per reference node: a
// shorter one would be read past its end. A sub dimension beyond the rows
// needs no check: it keeps every component.
void vpf_EigenShapeMap::checkModel(const char* signatureA) const {
  // Widened before use so that a large node count cannot overflow. Five nodes need 10 values, so a
  // mean of 8 or a row of 9 is refused.
  const int64 lengthL = 2 * static_cast<int64>(refGraphE.size());
  bool okL = avgE.size() == lengthL;
  for (int32 i = 0; okL && i < eigenMatE.height(); ++i) {
    okL = eigenMatE.arrE.dataE[i].size() == lengthL;
  }
  if (!okL) vpf_throw(signatureA, "inconsistent shape model");
}

esm_OutStream& vpf_EigenShapeMap::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfEigenShapeMapVersion, false);
  erf_writeField(outA, "ref graph = ", refGraphE);
  erf_writeField(outA, "avg =       ", avgE);
  erf_writeField(outA, "eigen mat = ", eigenMatE);
  erf_writeField(outA, "sub dim =   ", subDimE);
  return outA;
}

esm_InStream& vpf_EigenShapeMap::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vpf_EigenShapeMap::read( esm_InStream& inA )";
  // Everything is parsed into a temporary, so an exception in any step below leaves this map as it
  // was.
  vpf_EigenShapeMap readL;
  erf_readHeader(inA, readL, vpfEigenShapeMapVersion, false);
  erf_readField(inA, "ref graph =", readL.refGraphE);
  erf_readField(inA, "avg =", readL.avgE);
  erf_readField(inA, "eigen mat =", readL.eigenMatE);
  erf_readField(inA, "sub dim =", readL.subDimE);
  readL.checkModel(signatureL);
  operator=(readL);
  return inA;
}

void vpf_EigenShapeMap::map(const egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA) const {
  checkModel(
      "void vpf_EigenShapeMap::map( const egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) "
      "const");
  // With 2 rows, a subDimE of -1 or 0 is passed on as 2, 1 stays 1, and 3 is passed unchanged.
  egp_projectShape(inGraphA, refGraphE, avgE, eigenMatE, subDimE > 0 ? subDimE : eigenMatE.height(), outGraphA);
}
