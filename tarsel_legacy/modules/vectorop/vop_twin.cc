/*
 * Writes and checks the header that opens a stored map, and builds the signature texts for error
 * messages. The class name is taken from the class record at run time, so the same code serves
 * both libraries.
 */
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

std::string vop_assignSignature(const ebs_ClassId& classIdA) {
  return std::string("ebs_Object& ") + classIdA.nameE + "::operator=( const ebs_Object& objectA ) : ";
}

std::string vop_mapSignature(const ebs_ClassId& classIdA) {
  return std::string("const ets_VectorMap& ") + classIdA.nameE +
         "::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) const";
}

std::string vop_typedAssignSignature(const ebs_ClassId& classIdA) {
  return std::string(classIdA.nameE) + "& " + classIdA.nameE + "::operator=( const " +
         classIdA.nameE + "& mapA )";
}

std::string vop_readSignature(const ebs_ClassId& classIdA) {
  return std::string("esm_InStream& ") + classIdA.nameE + "::read( esm_InStream& inA )";
}

void vop_writeHeader(esm_OutStream& outA, const ebs_Object& objectA, int32 versionA) {
  // The qualified call is needed: a plain write would go to the map's override, which calls this
  // function again without end.
  objectA.ebs_Object::write(outA);
  ebs_version(outA, objectA.classId(), versionA, true);
}

void vop_readClass(esm_InStream& inA, ebs_Object& objectA) {
  ebs_ClassId storedL;
  // Detected before the base read, so that the check below has the class named in the stream.
  storedL.detect(inA);
  objectA.ebs_Object::read(inA);
  // Twins are not derived from each other, so a stored vqc_ScaleVecMap is refused by a
  // vop_ScaleVecMap although the fields agree.
  if (!storedL.isDerivedFrom(objectA.classId())) {
    throw ert_Error("%s:\nstored class '%s' is no '%s'", vop_readSignature(objectA.classId()).c_str(),
                    storedL.nameE, objectA.classId().nameE);
  }
}

int32 vop_readHeader(esm_InStream& inA, ebs_Object& objectA, int32 versionA) {
  vop_readClass(inA, objectA);
  return ebs_version(inA, objectA.classId(), versionA, true);
}

