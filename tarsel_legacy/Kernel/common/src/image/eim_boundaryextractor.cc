/*
 * Gives a boundary extractor its filter kernel, assignment, comparison and stored form. Assignment
 * from a general object goes through a class check to the typed overload. write and read must keep
 * the same order of base part, version and arc error, and the ASCII labels must match.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_boundaryextractor.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 boundaryExtractorVersion = 100;

}  // namespace

const ebs_ClassId& eim_BoundaryExtractor::staticClassId() { return eim_classIdArr[0x1C]; }

eim_BoundaryExtractor::eim_BoundaryExtractor() : kernelE(3, 3) {
  // The eight outer weights add up to -1 and the centre is 1, so the kernel sums to 0 and gives no
  // response on a flat area.
  kernelE.fill(-0.125f);
  kernelE.row(1)[1] = 1.0f;
}

ebs_Object& eim_BoundaryExtractor::operator=(const ebs_Object& objectA) {
  return *this = ebs_assignable<eim_BoundaryExtractor>(
             objectA,
             "ebs_Object& eim_BoundaryExtractor::operator=( const ebs_Object& objectA ): ");
}

eim_BoundaryExtractor& eim_BoundaryExtractor::operator=(const eim_BoundaryExtractor& extractorA) {
  maxArcErrorE = extractorA.maxArcErrorE;
  return *this;
}

bool eim_BoundaryExtractor::operator==(const ebs_Object& objectA) const {
  // Compares the class and no field, so extractors with different arc errors still count as equal.
  return objectA.isA(staticClassId());
}

esm_OutStream& eim_BoundaryExtractor::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  const bool asciiL = outA.ascii();
  if (asciiL) outA.write("eim_BoundaryExtractor version = ");
  ebs_Version(boundaryExtractorVersion).write(outA);
  if (asciiL) outA.write("\nmax arc error = ");
  outA.write(maxArcErrorE);
  if (asciiL) outA.write("\n");
  return outA;
}

esm_InStream& eim_BoundaryExtractor::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  const bool asciiL = inA.ascii();
  if (asciiL) inA.check("eim_BoundaryExtractor version =");
  ebs_Version storedL;
  storedL.read(inA);
  ebs_Version(boundaryExtractorVersion).checkNewer(storedL, classId());
  // Read into a local first, so the member changes after the label and the number have been taken.
  float errorL = 0;
  if (asciiL) inA.check("max arc error =");
  inA.read(errorL);
  maxArcErrorE = errorL;
  return inA;
}
