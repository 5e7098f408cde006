/*
 * Evaluates a stored kernel between an input vector and a stored vector, giving one float.
 * Assignment through a base reference goes to the ebs_Object overload, which converts the argument
 * to this class and passes it to the typed overload, where the kernel check runs before either
 * field changes. Reading fills a local map, checks it and only then assigns it, so a refused read
 * leaves the target as it was.
 */
#include "tarsel_legacy/modules/featurespace/vfs_kernelscalarmap.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarrelation.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

namespace {

// A kernel of the right class, needed once there is a vector to relate to.
void kernelScalarMapCheck(const vfs_KernelScalarMap& mapA, const char* signatureA) {
  vfs_checkRef(mapA.kernelE, ets_ScalarRelation::staticClassId(), mapA.vecE.sizeE > 0,
               signatureA, "kernel");
}

}  // namespace

const ebs_ClassId& vfs_KernelScalarMap::staticClassId() { return vfs_classIdArr[0x0A]; }

ebs_Object& vfs_KernelScalarMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_KernelScalarMap>(
      objectA, "ebs_Object& vfs_KernelScalarMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_ScalarMap& vfs_KernelScalarMap::operator=(const ets_ScalarMap& mapA) {
  // The cast selects the ebs_Object overload; a plain call would pick this same function again and
  // recurse without end.
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_KernelScalarMap& vfs_KernelScalarMap::operator=(const vfs_KernelScalarMap& mapA) {
  if (&mapA == this) return *this;
  kernelScalarMapCheck(
      mapA, "vfs_KernelScalarMap& vfs_KernelScalarMap::operator=( const vfs_KernelScalarMap& mapA )");
  kernelE = mapA.kernelE;
  vecE = mapA.vecE;
  return *this;
}

esm_OutStream& vfs_KernelScalarMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "kernel = ", kernelE);
  evc_writeField(outA, "vec =    ", vecE);
  return outA;
}

esm_InStream& vfs_KernelScalarMap::read(esm_InStream& inA) {
  vfs_KernelScalarMap readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "kernel =", readL.kernelE);
  evc_readField(inA, "vec =", readL.vecE);
  kernelScalarMapCheck(readL, "esm_InStream& vfs_KernelScalarMap::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}

float vfs_KernelScalarMap::map(const ets_FloatVec& vecA) const {
  // An empty vecE passes the check without a kernel, so a default map can be copied and stored but
  // throws here.
  const ets_ScalarRelation* kernelL = vfs_as<ets_ScalarRelation>(kernelE);
  if (kernelL == nullptr) {
    throw ert_Error("float vfs_KernelScalarMap::map( const ets_FloatVec& vecA ) const:\nkernel missing");
  }
  // The input goes first and the stored vector second, which matters for a relation that is not
  // symmetric.
  return kernelL->relation(vecA, vecE);
}
