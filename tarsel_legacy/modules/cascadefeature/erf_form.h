// The stored forms of the cascade-feature library: the header (the ebs_Object
// part and the version, with or without the class-name label) and labelled
// fields, written padded and read by the trimmed label.
#ifndef TARSEL_CASCADEFEATURE_ERF_FORM_H_
#define TARSEL_CASCADEFEATURE_ERF_FORM_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

inline void erf_writeHeader(esm_OutStream& outA, const ebs_Object& objectA, int32 versionA,
                            bool skipNameA) {
  objectA.ebs_Object::write(outA);
  ebs_version(outA, objectA.classId(), versionA, skipNameA);
}

// The stored version; a newer one than |versionA| throws.
inline int32 erf_readHeader(esm_InStream& inA, ebs_Object& objectA, int32 versionA,
                            bool skipNameA) {
  objectA.ebs_Object::read(inA);
  return ebs_version(inA, objectA.classId(), versionA, skipNameA);
}

template <class Type>
void erf_writeField(esm_OutStream& outA, const char* labelA, const Type& valueA) {
  evc_writeField(outA, labelA, valueA);
}

template <class Type>
void erf_readField(esm_InStream& inA, const char* labelA, Type& valueA) {
  evc_readField(inA, labelA, valueA);
}

// Throws "<signatureA>: inconsistent feature data" with |detailA|.
[[noreturn]] void erf_inconsistent(const char* signatureA, const char* detailA);

#endif  // TARSEL_CASCADEFEATURE_ERF_FORM_H_
