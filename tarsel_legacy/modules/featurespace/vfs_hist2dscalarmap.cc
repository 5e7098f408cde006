/*
 * Looks up a score in a two-dimensional table: the input is projected on two vectors, each
 * projection is turned into a cell index using its own threshold, and the 8-bit cell value is
 * scaled to a float. vx and tx choose the column, vy and ty the row. Assignment and reading refuse
 * projection vectors without a table, and map() checks table and vector sizes again before it
 * reads.
 */
#include "tarsel_legacy/modules/featurespace/vfs_hist2dscalarmap.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

namespace {

void hist2DCheck(const vfs_Hist2DScalarMap& mapA, const char* signatureA) {
  // Without projection vectors an empty table is accepted, so a default-constructed map can be
  // copied, stored and read.
  const bool projectsL = mapA.vxE.sizeE > 0 || mapA.vyE.sizeE > 0;
  if (projectsL && (mapA.confImageE.width() <= 0 || mapA.confImageE.height() <= 0)) {
    throw ert_Error("%s:\nconf image empty", signatureA);
  }
}

// (p − t + 1) / 2 clamped to [0, 1], scaled to an index of |countA| cells.
int32 hist2DIndex(float projectionA, float thresholdA, int32 countA) {
  // A projection equal to the threshold lands at 0.5, the middle of the table; one unit below or
  // above it reaches the first or last cell.
  float unitL = (projectionA - thresholdA + 1.0f) * 0.5f;
  if (unitL > 1.0f) unitL = 1.0f;
  if (!(unitL >= 0.0f)) unitL = 0.0f;  // also for a NaN projection
  // With 5 cells, threshold 0 and projection 0.5, the unit value is 0.75 and the position 3.
  // Projection 0.75 gives 3.5, which the default rounding mode takes to the even index 4.
  const float positionL = static_cast<float>(countA - 1) * unitL;
  // The index is otherwise taken as a 16-bit value, which for a side
  // beyond 32768 cells would wrap below 0 (a read before the table); it is
  // kept in 32 bits, and at most count − 1.
  const int32 indexL = static_cast<int32>(std::nearbyint(positionL));
  // A float cannot hold every integer above 2^24, so count − 1 may round up: for 16777220 cells it
  // becomes 16777220, one past the last index.
  return indexL < countA ? indexL : countA - 1;
}

}  // namespace

const ebs_ClassId& vfs_Hist2DScalarMap::staticClassId() { return vfs_classIdArr[0x10]; }

ebs_Object& vfs_Hist2DScalarMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_Hist2DScalarMap>(
      objectA, "ebs_Object& vfs_Hist2DScalarMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_ScalarMap& vfs_Hist2DScalarMap::operator=(const ets_ScalarMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_Hist2DScalarMap& vfs_Hist2DScalarMap::operator=(const vfs_Hist2DScalarMap& mapA) {
  if (&mapA == this) return *this;
  // Checked before the first member changes, so a refused source leaves this map whole.
  hist2DCheck(mapA, "vfs_Hist2DScalarMap& vfs_Hist2DScalarMap::operator=( const vfs_Hist2DScalarMap& mapA )");
  vxE = mapA.vxE;
  vyE = mapA.vyE;
  txE = mapA.txE;
  tyE = mapA.tyE;
  confImageE = mapA.confImageE;
  return *this;
}

esm_OutStream& vfs_Hist2DScalarMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "vx =         ", vxE);
  evc_writeField(outA, "vy =         ", vyE);
  evc_writeField(outA, "tx =         ", txE);
  evc_writeField(outA, "ty =         ", tyE);
  evc_writeField(outA, "conf image = ", confImageE);
  return outA;
}

esm_InStream& vfs_Hist2DScalarMap::read(esm_InStream& inA) {
  vfs_Hist2DScalarMap readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "vx =", readL.vxE);
  evc_readField(inA, "vy =", readL.vyE);
  evc_readField(inA, "tx =", readL.txE);
  evc_readField(inA, "ty =", readL.tyE);
  evc_readField(inA, "conf image =", readL.confImageE);
  hist2DCheck(readL, "esm_InStream& vfs_Hist2DScalarMap::read( esm_InStream& inA )");
  // readL has passed the check under read()'s name; up to here this map is unchanged.
  operator=(readL);
  return inA;
}

float vfs_Hist2DScalarMap::map(const ets_FloatVec& vecA) const {
  constexpr const char* signatureL = "float vfs_Hist2DScalarMap::map( const ets_FloatVec& vecA ) const";
  const int32 widthL = confImageE.width();
  const int32 heightL = confImageE.height();
  if (widthL <= 0 || heightL <= 0) throw ert_Error("%s:\nconf image empty", signatureL);
  // Each projection vector must be as long as the input, because the dot products below take their
  // length from the projection vector and read that many input elements.
  vfs_checkInput(vecA, vxE.sizeE, signatureL);
  vfs_checkInput(vecA, vyE.sizeE, signatureL);
  const int32 columnL = hist2DIndex(ets_dotProduct(vxE.dataE, vecA.dataE, vxE.sizeE), txE, widthL);
  const int32 rowL = hist2DIndex(ets_dotProduct(vyE.dataE, vecA.dataE, vyE.sizeE), tyE, heightL);
  // Dividing by 256 keeps the score below 1: the largest cell value, 255, gives 0.99609375.
  return confImageE.row(rowL)[columnL] / 256.0f;
}
