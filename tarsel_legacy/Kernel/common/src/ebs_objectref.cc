/*
 * Implements a reference that owns its object: assigning from an object, another reference or a
 * file reference stores a clone. Reading accepts a quoted file name, NULL, a file reference, a
 * full reference record or a bare object, and tries them in that order. A quoted name leads
 * through load() back into read(), so the named file may itself hold one of these forms.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_path.h"

const ebs_ClassId& ebs_ObjectRef::staticClassId() { return ebs_classIdArr[0x17]; }

bool ebs_ObjectRef::operator==(const ebs_Object& objectA) const {
  // An empty reference equals no object.
  return ptrE && *ptrE == objectA;
}

bool ebs_ObjectRef::operator==(const ebs_ObjectRef& refA) const {
  // Covers the same object on both sides and two empty references, so the next test sees at most
  // one empty side.
  if (ptrE.get() == refA.ptrE.get()) return true;
  if (!ptrE || !refA.ptrE) return false;
  return *ptrE == *refA.ptrE;
}

ebs_Object& ebs_ObjectRef::assign(const ebs_Object& objectA) {
  // The clone is finished before the old object is let go, so assigning the reference's own object
  // works.
  ptrE = objectA.clone();
  return *ptrE;
}

ebs_ObjectRef& ebs_ObjectRef::operator=(const ebs_ObjectRef& refA) {
  if (refA.ptrE) {
    assign(*refA.ptrE);
  } else {
    clear();
  }
  return *this;
}

ebs_ObjectRef& ebs_ObjectRef::operator=(ebs_ObjectFRef& refA) {
  // The argument is not const because object() may have to load the file first.
  ebs_Object* objectL = refA.object();
  if (objectL == nullptr) {
    clear();
  } else {
    assign(*objectL);
  }
  return *this;
}

const ebs_Object& ebs_ObjectRef::object(const ebs_ClassId& cidA) const {
  if (!ptrE) {
    throw ert_Error(
        "const ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& cidA ) "
        "const: cidA = %s no object is referenced",
        cidA.nameE);
  }
  // A derived class passes: an int object satisfies a request for ebs_Object.
  if (!ptrE->classId().isDerivedFrom(cidA)) {
    throw ert_Error(
        "const ebs_Object& ebs_ObjectRef::object( const ebs_ClassId& cidA ) "
        "const: cannot cast '%s&' to '%s&'",
        ptrE->classId().nameE, cidA.nameE);
  }
  return *ptrE;
}

esm_OutStream& ebs_ObjectRef::write(esm_OutStream& outA) const {
  staticClassId().write(outA);
  if (outA.ascii()) {
    outA.write("to ");
    if (!ptrE) {
      outA.write("NULL ");
    } else {
      ptrE->write(outA);
    }
    return outA;
  }
  // The flag does in binary what "NULL" does in text: read() needs it to know whether an object
  // follows.
  outA.write(static_cast<bool>(ptrE));
  if (ptrE) ptrE->write(outA);
  return outA;
}

void ebs_ObjectRef::load(const char* fileA) {
  // Held until read() returns, because the opened file may name further files.
  ebs_LoadDepthGuard guardL("void ebs_ObjectRef::load( const char* fileA )");
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  read(*streamL);
}

esm_InStream& ebs_ObjectRef::read(esm_InStream& inA) {
  if (inA.ascii()) {
    if (inA.lookAhead("\"")) {
      ebs_String nameL;
      nameL.read(inA);
      ert_String fullL;
      const char* pathL = inA.filePath();
      // "./" is relative to the file being read, so "./b.txt" in a file under "/p" means
      // "/p/b.txt". A stream with no path uses the search path instead.
      if (pathL != nullptr && ebs_isDotRelative(nameL)) {
        fullL = ert_String(pathL) + "/" + nameL.subString(2);
      } else {
        esm_resolvePath(fullL, nameL.cStr() != nullptr ? nameL.cStr() : "",
                        "QMX_PATH", 4, nullptr);
      }
      load(fullL.cStr());
      return inA;
    }
    if (inA.match("NULL")) {
      clear();
      return inA;
    }
  }
  ebs_ClassId classIdL;
  classIdL.detect(inA);
  if (classIdL.idE == 0) {
    ebs_throwUnknownContent(
        inA,
        "ebs_ObjectRef& ebs_ObjectRef::read( esm_InStream& inA ):\nCould not "
        "detect class ID.\nUnknown data format.\n...reading:\n%s");
  }
  if (classIdL.idE == ebs_ObjectFRef::staticClassId().idE) {
    ebs_ObjectFRef refL;
    refL.read(inA);
    // The assignment loads the file if needed and clones the object, so nothing here depends on
    // refL afterwards.
    operator=(refL);
    return inA;
  }
  if (classIdL.idE == staticClassId().idE) {
    // Cleared first, so that the early returns for NULL and for an absent object leave the
    // reference empty.
    clear();
    classIdL.read(inA);
    if (inA.ascii()) {
      inA.check("to");
      if (inA.match("NULL")) return inA;
    } else {
      bool presentL = false;
      inA.read(presentL);
      if (!presentL) return inA;
    }
  }
  // Reached for a bare object and for one after the "to" or the flag. The object may still be a
  // stored file reference, which the call resolves.
  ebs_readObjectPtr(ptrE, inA);
  return inA;
}
