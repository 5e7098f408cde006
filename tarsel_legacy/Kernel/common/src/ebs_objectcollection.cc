/*
 * Walks a collection through its virtual element access and size, so a derived class that gives
 * those two gets class lookup, counting and recursive loading and unloading. The recursion
 * alternates: the All methods call the per-element method, which calls the All method of a nested
 * collection. The rest helps derived readers with stored forms: following a named file, finding
 * the end of a text list and taking an object of another class.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_path.h"

const ebs_ClassId& ebs_ObjectCollection::staticClassId() {
  return ebs_classIdArr[0x21];
}

const ebs_ClassId& ebs_ObjectCollection::classId(int32 indexA) const {
  // Element access may load the object first, as a file list does, so asking for a class can open
  // a file.
  const ebs_Object* objectL = (*this)[indexA];
  return objectL != nullptr ? objectL->classId() : ebs_noClassId();
}

int32 ebs_ObjectCollection::index(const ebs_Object&) const {
  throw ert_NotImplementedError(
      "int32 ebs_ObjectCollection::index( const ebs_Object& ) const: function "
      "is not implemented in %s",
      classId().nameE);
}

void ebs_ObjectCollection::unload(int32 indexA, bool recursiveA) {
  if (!recursiveA) return;
  ebs_Object* objectL = (*this)[indexA];
  if (objectL != nullptr && objectL->isA(staticClassId())) {
    if (auto* collL = dynamic_cast<ebs_ObjectCollection*>(objectL)) {
      collL->unloadAll(true);
    }
  }
}

void ebs_ObjectCollection::unloadAll(bool recursiveA) {
  for (int32 i = 0; i < size(); ++i) unload(i, recursiveA);
}

void ebs_ObjectCollection::load(int32 indexA, bool recursiveA) {
  if (!recursiveA) return;
  ebs_Object* objectL = (*this)[indexA];
  if (objectL != nullptr && objectL->isA(staticClassId())) {
    if (auto* collL = dynamic_cast<ebs_ObjectCollection*>(objectL)) collL->loadAll(true);
  }
}

void ebs_ObjectCollection::loadAll(bool recursiveA) {
  for (int32 i = 0; i < size(); ++i) load(i, recursiveA);
}

int32 ebs_ObjectCollection::indexOfClass(const ebs_ClassId& classIdA,
                                         int32 nA) const {
  int32 seenL = 0;
  int32 sizeL = size();
  for (int32 i = 0; i < sizeL; ++i) {
    // The count grows only on a match, since && skips it otherwise: with matches at 0, 2 and 5, nA
    // 1 gives position 2 and nA 3 gives the size.
    if (classId(i).isDerivedFrom(classIdA) && seenL++ == nA) return i;
  }
  return sizeL;
}

int32 ebs_ObjectCollection::countOfClass(const ebs_ClassId& classIdA) const {
  int32 countL = 0;
  for (int32 i = 0; i < size(); ++i) {
    if (classId(i).isDerivedFrom(classIdA)) ++countL;
  }
  return countL;
}

void ebs_ObjectCollection::readFromNamedFile(esm_InStream& inA,
                                             const char* signatureA) {
  inA.check("load");
  ebs_String nameL;
  nameL.read(inA);
  ert_String fullL;
  esm_resolvePath(fullL, nameL.cStr() != nullptr ? nameL.cStr() : "",
                  "QMX_PATH", 4, nullptr);
  // Lives until the load is done, so a list file that leads back to itself runs into the depth
  // limit.
  ebs_LoadDepthGuard guardL(signatureA);
  load(fullL.cStr());
}

bool ebs_ObjectCollection::moreElements(esm_InStream& inA) {
  if (inA.match("end_of_list")) return false;
  // Blanks and comments after the last element must go first, or the rest of the stream would look
  // like one more element.
  esm_skipWhiteAndComments(inA);
  return !inA.eof();
}

void ebs_ObjectCollection::readStoredOther(esm_InStream& inA) {
  ebs_ObjectRef refL;
  refL.read(inA);
  if (refL.ptrE) {
    // refL holds the object alive while the derived class's assignment takes what it needs.
    operator=(*refL.ptrE);
  } else {
    free();
  }
}
