// What the vector-operator library's maps share with their twins in the
// quantised-code library: the maps are templates over the library whose
// class record they carry, so that a twin has the same fields, stored form,
// formulas and messages, under its own class id and name. The libraries are
// told apart by a tag with the class table; the records are looked up by
// the class's index in that table. Also the stored version line both
// libraries write after the class id, and the texts of the messages that
// name the class.
#ifndef TARSEL_VECTOROP_VOP_TWIN_H_
#define TARSEL_VECTOROP_VOP_TWIN_H_

#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

// The vector-operator library (type 0x42c).
struct vop_Lib {
  static const ebs_ClassId& record(int32 indexA) { return vop_classIdArr[indexA]; }
  static constexpr bool quantisedE = false;
};
// The quantised-code library (type 0x423), whose twins differ where a map
// says so.
struct vqc_Lib {
  static const ebs_ClassId& record(int32 indexA) { return vqc_classIdArr[indexA]; }
  static constexpr bool quantisedE = true;
};

// "ebs_Object& <class>::operator=( const ebs_Object& objectA ) : ".
std::string vop_assignSignature(const ebs_ClassId& classIdA);
// "const ets_VectorMap& <class>::map( const ets_FloatVec& inVecA,
// ets_FloatVec& outVecA ) const".
std::string vop_mapSignature(const ebs_ClassId& classIdA);
// "<class>& <class>::operator=( const <class>& mapA )".
std::string vop_typedAssignSignature(const ebs_ClassId& classIdA);
// "esm_InStream& <class>::read( esm_InStream& inA )".
std::string vop_readSignature(const ebs_ClassId& classIdA);

// The class id, then the version without the class-name label: text
// "<class> 1.00" and a line feed, binary the int32.
void vop_writeHeader(esm_OutStream& outA, const ebs_Object& objectA, int32 versionA);
// Reads and checks the class id (the object's class or a derived one, else
// "stored class '%s' is no '%s'") and the version (newer than |versionA|
// throws); the stored version.
int32 vop_readHeader(esm_InStream& inA, ebs_Object& objectA, int32 versionA);
// Reads and checks the class id alone (the forms without a version).
void vop_readClass(esm_InStream& inA, ebs_Object& objectA);

// The common part of every map of both libraries: the class record of the
// library |Lib| at |IndexA|, the checked assignment (the class itself or a
// derived one, else the class's conversion message) and the assignment of a
// vector map through it. |Derived| supplies the typed assignment.
template <class Derived, class Lib, int32 IndexA>
class vop_VectorMapOf : public ets_VectorMap {
 public:
  vop_VectorMapOf() = default;
  vop_VectorMapOf(const vop_VectorMapOf&) : ert_RefCounted(), ets_VectorMap() {}
  ~vop_VectorMapOf() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override {
    const Derived& sourceL =
        ebs_assignable<Derived>(objectA, vop_assignSignature(staticClassId()).c_str());
    static_cast<Derived&>(*this) = sourceL;
    return *this;
  }
  ets_VectorMap& operator=(const ets_VectorMap& mapA) override {
    operator=(static_cast<const ebs_Object&>(mapA));
    return *this;
  }
  const ebs_ClassId& classId() const override { return staticClassId(); }
  using ets_VectorMap::map;

  static const ebs_ClassId& staticClassId() { return Lib::record(IndexA); }
};

#endif  // TARSEL_VECTOROP_VOP_TWIN_H_
