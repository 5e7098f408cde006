/*
 * Turns a file name or a stream into a loaded object. Loading by name first resolves the name to a
 * path, then lets the extension pick the class and falls back to detection from the content.
 * Loading from a stream goes by the class id found there and follows a stored file reference to
 * its object. ebs_readObjectPtr combines the two for callers that want just the object.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfref.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_path.h"

void ebs_ObjectFRPtr::load() {
  ebs_LoadDepthGuard guardL("void ebs_ObjectFRPtr::load()");
  ert_String fullL;
  // A "./" name with no directory set goes through the search path like other names. With
  // directory "/d", "./a.txt" becomes "/d/a.txt".
  if (directoryE.lengthE > 0 && ebs_isDotRelative(fileNameE)) {
    fullL = directoryE + "/" + fileNameE.subString(2);
  } else {
    esm_resolvePath(fullL, fileNameE.cStr() != nullptr ? fileNameE.cStr() : "",
                    "QMX_PATH", 4, nullptr);
  }
  ert_String extensionL = fullL.extension();
  uint32 idL = 0;
  // An extension that yields no class, or a class of id 0, leaves the choice to the content in
  // loadStream.
  if (ebs_isClassName(esm_classNameOfExtension(
                          extensionL.cStr() != nullptr ? extensionL.cStr() : ""),
                      &idL) &&
      idL != 0) {
    objectE.create(ebs_ClassId(idL));
    // The qualified call runs ebs_Object's own load by file name even where the created class
    // overrides or hides it.
    objectE->ebs_Object::load(fullL.cStr());
    return;
  }
  loadStream(fullL, true);
}

esm_InStream& ebs_ObjectFRPtr::load(esm_InStream& inA) const {
  ebs_ClassId classIdL;
  // Detection leaves the id in the stream, because the read() calls below expect to find it again.
  classIdL.detect(inA);
  if (classIdL.idE == 0) {
    const char* fileL = inA.fileName();
    if (!inA.ascii()) {
      if (fileL != nullptr) {
        throw ert_Error(
            "esm_InStream& ebs_ObjectFRPtr::load( esm_InStream& inA ) const: "
            "could not detect format of binary file '%s'",
            fileL);
      }
      throw ert_Error(
          "esm_InStream& ebs_ObjectFRPtr::load( esm_InStream& inA ) const: "
          "could not detect stream format");
    }
    char lineL[255];
    inA.readUntil(lineL, sizeof(lineL), "\n");
    if (fileL != nullptr) {
      throw ert_Error(
          "esm_InStream& ebs_ObjectFRPtr::load( esm_InStream& inA ) const: "
          "Could not detect format of ascii file '%s'\nCurrent line "
          "read:\n%s",
          fileL, lineL);
    }
    throw ert_Error(
        "esm_InStream& ebs_ObjectFRPtr::load( esm_InStream& inA ) const: "
        "Could not detect format of ascii stream\nCurrent line read:\n%s",
        lineL);
  }
  if (classIdL.idE == ebs_ObjectFRef::staticClassId().idE) {
    ebs_ObjectFRef refL;
    refL.read(inA);
    // A reference may arrive as a bare name, so it is loaded here before its object is shared.
    if (!refL.ptrE.objectE) refL.ptrE.load();
    objectE = refL.ptrE.objectE;
    return inA;
  }
  objectE.create(classIdL);
  objectE->read(inA);
  return inA;
}

void ebs_readObjectPtr(ebs_ObjectPtr& ptrA, esm_InStream& inA) {
  ebs_ObjectFRPtr readL;
  readL.load(inA);
  if (!readL.objectE) readL.load();
  // Assigned last, so a throw from either load leaves ptrA as it was.
  ptrA = readL.objectE;
}
