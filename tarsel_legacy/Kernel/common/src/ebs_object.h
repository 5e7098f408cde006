// The base class of every class of the face-analysis library: its class
// identity, the stored forms and the virtual copy operations.
#ifndef TARSEL_COMMON_EBS_OBJECT_H_
#define TARSEL_COMMON_EBS_OBJECT_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ert_refcounted.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_iotype.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class ebs_ByteArr;
class ebs_ObjectPtr;
class ebs_String;

class ebs_Object : public virtual ert_RefCounted {
 public:
  ebs_Object() = default;
  ebs_Object(const ebs_Object&) : ert_RefCounted() {}
  ~ebs_Object() override = default;

  // The virtual operations in slot order; derived classes keep the order.
  virtual ebs_Object& operator=(const ebs_Object& objectA);
  // True when both objects report the same class id.
  virtual bool operator==(const ebs_Object& objectA) const;
  virtual const ebs_ClassId& classId() const;
  // The class id.
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  // Reads a class id and checks that it names an object class.
  virtual esm_InStream& read(esm_InStream& inA);
  virtual ebs_Object& copy(const ebs_Object& objectA);
  // Makes the object self-contained (loads every part held by file name).
  virtual void collectivate() {}
  // Releases all content.
  virtual void free() {}
  // Releases buffers that only speed up processing.
  virtual void freeWorkMemory() {}
  // A new copy through the class's factory, owned by the pointer.
  virtual ebs_ObjectPtr clone() const;

  // The record of class "ebs_Object".
  static const ebs_ClassId& staticClassId();

  bool isA(const ebs_ClassId& classIdA) const { return classId().isDerivedFrom(classIdA); }
  void save(const char* fileA, esm_IOType ioTypeA) const;
  void load(const char* fileA);
  void writeToByteArr(ebs_ByteArr& arrA, esm_IOType ioTypeA) const;
  void writeToString(ebs_String& stringA) const;
  // Reads from the string's characters (not copied) in the text form.
  void readFromString(const ebs_String& stringA);
};

// Throws the typed assignment's error: |signatureA| followed by
// "cannot convert class '<source>&' into '<target>&'".
[[noreturn]] void ebs_throwConversionError(const char* signatureA, const ebs_Object& sourceA,
                                           const ebs_ClassId& targetA);

// The source of a typed assignment: |objectA| when its class is |Target|'s
// or derives from it, else the conversion error with |signatureA|.
template <class Target>
const Target& ebs_assignable(const ebs_Object& objectA, const char* signatureA) {
  const Target* targetL = objectA.classId().isDerivedFrom(Target::staticClassId())
                              ? dynamic_cast<const Target*>(&objectA)
                              : nullptr;
  if (targetL == nullptr) {
    ebs_throwConversionError(signatureA, objectA, Target::staticClassId());
  }
  return *targetL;
}

// For assignments that accept several classes: calls |assignA| with
// |objectA| as the first of |Sources| whose class it is or derives from,
// else throws the conversion error with |signatureA| naming |targetA|.
template <class Source, class... Others, class Assign>
void ebs_assignOneOf(const ebs_Object& objectA, const char* signatureA, const ebs_ClassId& targetA,
                     Assign assignA) {
  if (objectA.classId().isDerivedFrom(Source::staticClassId())) {
    if (auto* sourceL = dynamic_cast<const Source*>(&objectA)) {
      assignA(*sourceL);
      return;
    }
  }
  if constexpr (sizeof...(Others) > 0) {
    ebs_assignOneOf<Others...>(objectA, signatureA, targetA, assignA);
  } else {
    ebs_throwConversionError(signatureA, objectA, targetA);
  }
}

// For value comparisons: |objectA| as |selfA|'s class when it reports the
// same class id, else null.
template <class Type>
const Type* ebs_sameClass(const ebs_Object& objectA, const Type& selfA) {
  if (objectA.classId().idE != selfA.classId().idE) return nullptr;
  return dynamic_cast<const Type*>(&objectA);
}

#endif  // TARSEL_COMMON_EBS_OBJECT_H_
