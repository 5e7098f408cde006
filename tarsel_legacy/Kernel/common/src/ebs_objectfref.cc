/*
 * Stores, reads and compares a reference whose content is an inline object, a file name or
 * nothing. Copying clones the object, and a name is turned into an object when object() or a
 * comparison needs it. The writer prefers the name even when the object is loaded, so a reference
 * stays a reference in storage. The reader accepts that form and also a bare quoted name, an
 * ebs_ObjectRef or an object stored directly.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectfref.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& ebs_ObjectFRef::staticClassId() {
  return ebs_classIdArr[0x18];
}

ebs_ObjectFRef& ebs_ObjectFRef::operator=(const ebs_ObjectFRef& refA) {
  if (refA.ptrE.objectE) {
    // The clone exists before the old object is let go, so assigning a reference to itself keeps
    // the value.
    ptrE.objectE = refA.ptrE.objectE->clone();
  } else {
    ptrE.objectE.reset(nullptr);
  }
  ptrE.fileNameE = refA.ptrE.fileNameE;
  ptrE.directoryE = refA.ptrE.directoryE;
  return *this;
}

ebs_Object& ebs_ObjectFRef::operator=(const ebs_Object& objectA) {
  // Cloned before clear(), since objectA may be the very object held here and could be gone
  // afterwards.
  ebs_ObjectPtr cloneL = objectA.clone();
  ptrE.clear();
  ptrE.objectE = cloneL;
  return *ptrE.objectE;
}

ebs_Object* ebs_ObjectFRef::object() {
  if (!ptrE.objectE && ptrE.fileNameE.lengthE > 0) ptrE.load();
  return ptrE.objectE.get();
}

bool ebs_ObjectFRef::operator==(const ebs_Object& objectA) const {
  if (!ptrE.objectE && ptrE.fileNameE.lengthE == 0) return false;
  // Loading fills the stored pointer although the method is const; an empty file leaves no object
  // and so compares unequal.
  if (!ptrE.objectE) const_cast<ebs_ObjectFRPtr&>(ptrE).load();
  return ptrE.objectE && *ptrE.objectE == objectA;
}

esm_OutStream& ebs_ObjectFRef::write(esm_OutStream& outA) const {
  staticClassId().write(outA);
  bool namedL = ptrE.fileNameE.lengthE > 0;
  bool contentL = namedL || ptrE.objectE;
  if (outA.ascii()) {
    outA.write("to ");
    if (!contentL) {
      outA.write("NULL ");
    } else if (namedL) {
      ptrE.fileNameE.write(outA);
    } else {
      ptrE.objectE->write(outA);
    }
    return outA;
  }
  // Binary uses up to two flags: empty is false; named is true, true and the name; inline is true,
  // false and the object.
  outA.write(contentL);
  if (!contentL) return outA;
  outA.write(namedL);
  if (namedL) {
    ptrE.fileNameE.write(outA);
  } else {
    ptrE.objectE->write(outA);
  }
  return outA;
}

esm_InStream& ebs_ObjectFRef::read(esm_InStream& inA) {
  if (inA.ascii() && inA.lookAhead("\"")) {
    ebs_String nameL;
    nameL.read(inA);
    ptrE.setFileName(nameL);
    const char* pathL = inA.filePath();
    // A "./" name is relative to the file that holds it, so that file's path is kept for the later
    // load.
    if (pathL != nullptr && ebs_isDotRelative(ptrE.fileNameE)) {
      ert_String directoryL(pathL);
      directoryL.normalizePath();
      ptrE.directoryE = directoryL;
    } else {
      ptrE.directoryE.clear();
    }
    // Drops an object held from before. The name must be set first, as unload() keeps an object
    // that has none.
    ptrE.unload();
    return inA;
  }
  ebs_ClassId classIdL;
  classIdL.detect(inA);
  if (classIdL.idE == 0) {
    ebs_throwUnknownContent(
        inA,
        "ebs_ObjectFRef& ebs_ObjectFRef::read( esm_InStream& inA ): unknown "
        "file format\n...reading:\n%s");
  }
  if (classIdL.idE == ebs_ObjectRef::staticClassId().idE) {
    ebs_ObjectRef refL;
    refL.read(inA);
    if (refL.ptrE) {
      operator=(*refL.ptrE);
    } else {
      ptrE.clear();
    }
    return inA;
  }
  if (classIdL.idE != staticClassId().idE) {
    // An object stored without a reference around it becomes the content.
    ptrE.load(inA);
    return inA;
  }
  // Cleared first, so that the NULL and false cases below can return at once with an empty
  // reference.
  ptrE.clear();
  classIdL.read(inA);
  if (inA.ascii()) {
    inA.check("to");
    if (inA.lookAhead("\"")) {
      ebs_String nameL;
      nameL.read(inA);
      ptrE.setFileName(nameL);
      const char* pathL = inA.filePath();
      if (pathL != nullptr && ebs_isDotRelative(ptrE.fileNameE)) {
        ptrE.directoryE = pathL;
      } else {
        ptrE.directoryE.clear();
      }
      return inA;
    }
    if (inA.match("NULL")) return inA;
    ptrE.load(inA);
    return inA;
  }
  bool contentL = false;
  inA.read(contentL);
  if (!contentL) return inA;
  bool namedL = false;
  inA.read(namedL);
  if (namedL) {
    ebs_String nameL;
    nameL.read(inA);
    ptrE.setFileName(nameL);
  } else {
    ptrE.load(inA);
  }
  return inA;
}
