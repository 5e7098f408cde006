/*
 * Resolves a stored file name along QMX_PATH, opens the file and hands the stream to the derived
 * class's load. A name marks an object that can be read again, so unload() releases such an object
 * and keeps one without a name. Loads nest when a file names other files, and a per-thread counter
 * held by guards bounds that depth.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectfptr.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_path.h"

namespace {
thread_local int32 objectFPtrLoadDepthE = 0;
}  // namespace

ebs_LoadDepthGuard::ebs_LoadDepthGuard(const char* signatureA) {
  // Tested before counting, because a constructor that throws runs no destructor: 64 open guards
  // are allowed, and the next one throws with the count still at 64.
  if (objectFPtrLoadDepthE >= ebs_maxLoadDepth) {
    throw ert_Error("%s: file references nested deeper than %i", signatureA,
                    ebs_maxLoadDepth);
  }
  ++objectFPtrLoadDepthE;
}

ebs_LoadDepthGuard::~ebs_LoadDepthGuard() { --objectFPtrLoadDepthE; }

void ebs_throwUnknownContent(esm_InStream& inA, const char* formatA) {
  // One byte more than is read, for the closing zero.
  char bytesL[65];
  int64 countL = inA.read(bytesL, 1, 64);
  bytesL[countL] = 0;
  throw ert_Error(formatA, bytesL);
}

bool ebs_isDotRelative(const ert_String& nameA) {
  return nameA.lengthE >= 2 && nameA.cStr()[0] == '.' &&
         (nameA.cStr()[1] == '/' || nameA.cStr()[1] == '\\');
}

esm_OutStream& ebs_ObjectFPtr::write(esm_OutStream& outA) const {
  if (fileNameE.lengthE > 0) outA.write(fileNameE.cStr(), 1, fileNameE.lengthE);
  outA.write(static_cast<const void*>("\n"), 1, 1);
  return outA;
}

esm_InStream& ebs_ObjectFPtr::read(esm_InStream& inA) {
  clear();
  if (inA.ascii()) esm_skipBlanks(inA);
  ebs_String nameL;
  nameL.readLine(inA);
  setFileName(nameL);
  return inA;
}

void ebs_ObjectFPtr::loadStream(const ert_String& fullNameA,
                                bool unloadWhenEmptyA) {
  esm_InFStreamPtr streamL =
      esm_InFStreamPtr::create(fullNameA.cStr(), esm_IO_AUTO);
  if (streamL->length() > 0) {
    load(*streamL);
  } else if (unloadWhenEmptyA) {
    unload();
  } else {
    // Unlike unload(), this drops the object even when no name is set.
    objectE.reset(nullptr);
  }
}

void ebs_ObjectFPtr::load() {
  ebs_LoadDepthGuard guardL("void ebs_ObjectFPtr::load()");
  ert_String fullL;
  esm_resolvePath(fullL, fileNameE.cStr() != nullptr ? fileNameE.cStr() : "",
                  "QMX_PATH", 4, nullptr);
  loadStream(fullL, false);
}

void ebs_ObjectFPtr::load(const ebs_String& fileNameA) {
  setFileName(fileNameA);
  load();
}

void ebs_ObjectFPtr::setFileName(const char* nameA) {
  fileNameE = nameA != nullptr ? nameA : "";
  // Names are kept with backslashes, so "a/b.txt" is held, compared and written as "a\b.txt".
  fileNameE.replaceAll("/", "\\");
}

void ebs_ObjectFPtr::setFileName(const ebs_String& nameA) {
  fileNameE = nameA;
  fileNameE.replaceAll("/", "\\");
}

void ebs_ObjectFPtr::clear() {
  objectE.reset(nullptr);
  fileNameE.clear();
}

void ebs_ObjectFPtr::unload() {
  if (fileNameE.lengthE > 0) objectE.reset(nullptr);
}

bool ebs_ObjectFPtr::accessible(int32 modeA) const {
  if (fileNameE.lengthE == 0) return false;
  ert_String fullL;
  esm_resolvePath(fullL, fileNameE.cStr(), "QMX_PATH", modeA, nullptr);
  // modeA steers the path search; the final test asks with 4 whatever the mode.
  return esm_fileAccessible(fullL.cStr(), 4);
}

void ebs_ObjectFPtr::collectivate() {
  // The load needs the name, so the name is cleared afterwards. If the file is empty, the pointer
  // ends up with neither name nor object.
  if (!objectE && fileNameE.lengthE > 0) load();
  fileNameE.clear();
  if (objectE) objectE->collectivate();
}
