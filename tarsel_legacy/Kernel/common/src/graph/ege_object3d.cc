/*
 * Supplies the defaults of the 3D interface. Drawing with a vector offset forwards to the virtual
 * integer overload, so a derived class overrides just that one. The stored form is a header
 * followed by a version.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_object3d.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_versionline.h"

namespace {

constexpr int32 object3DVersion = 100;

}  // namespace

const ebs_ClassId& ege_Object3D::staticClassId() { return ege_classIdArr[0x05]; }

ebs_Object& ege_Object3D::operator=(const ebs_Object& objectA) {
  // The result is dropped: only the class check matters here.
  ebs_assignable<ege_Object3D>(
      objectA, "ebs_Object& ege_Object3D::operator=( const ebs_Object& objectA ): ");
  return *this;
}

esm_OutStream& ege_Object3D::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ege_writeVersionLine(outA, "ege_Object3D version", object3DVersion);
  return outA;
}

esm_InStream& ege_Object3D::read(esm_InStream& inA) {
  // Reads in the order that write uses; swapping the two calls would misread the stream.
  ebs_Object::read(inA);
  ege_readVersionLine(inA, "ege_Object3D version", object3DVersion, staticClassId());
  return inA;
}

void ege_Object3D::paint(egr_Graphics& graphicsA, const ets_Int2DVec& offsetA) const {
  paint(graphicsA, offsetA.xE, offsetA.yE);
}

void ege_Object3D::paint(egr_Graphics&, int32, int32) const {
  throw ert_NotImplementedError(
      "ege_Object3D::paint( egr_Graphics&, int32, int32 ): not implemented");
}
