// The common part of the value objects that wrap one value: typed
// assignment with the class check, equality of class and value, and the
// stored form (the class id, then the value as |Derived| writes it).
#ifndef TARSEL_COMMON_EBS_TMPLVALUEOBJ_H_
#define TARSEL_COMMON_EBS_TMPLVALUEOBJ_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

// |Derived| provides staticClassId(), assignSignature(), and the value's
// writeValue(out, value) and readValue(in, value).
template <class Derived, class Value>
class ebs_TmplValueObj : public ebs_Object {
 public:
  ebs_TmplValueObj() = default;
  explicit ebs_TmplValueObj(const Value& valueA) : valueE(valueA) {}

  ebs_Object& operator=(const ebs_Object& objectA) override {
    valueE = ebs_assignable<Derived>(objectA, Derived::assignSignature()).valueE;
    return *this;
  }
  // Same class and equal values (floats compare exactly: NaN never equal).
  bool operator==(const ebs_Object& objectA) const override {
    const auto* otherL = dynamic_cast<const Derived*>(&objectA);
    return otherL != nullptr && objectA.classId().idE == classId().idE &&
           otherL->valueE == valueE;
  }
  friend bool operator==(const Derived& aA, const Derived& bA) {
    return aA.operator==(static_cast<const ebs_Object&>(bA));
  }
  const ebs_ClassId& classId() const override {
    return Derived::staticClassId();
  }
  esm_OutStream& write(esm_OutStream& outA) const override {
    ebs_Object::write(outA);
    Derived::writeValue(outA, valueE);
    return outA;
  }
  esm_InStream& read(esm_InStream& inA) override {
    ebs_Object::read(inA);
    Derived::readValue(inA, valueE);
    return inA;
  }

  Value valueE{};
};

#endif  // TARSEL_COMMON_EBS_TMPLVALUEOBJ_H_
