/*
 * Runs a list of actions that copy, share or remove carrier items by id. An action is three
 * integers: the kind, the source id and the destination id. The text form is built by convert and
 * parsed by addAction, the binary form stores the integers, and both fill the list that inProcess
 * walks in order, so a later action sees what the earlier ones did. A destination of epi_UNUSED
 * means removal, whatever the kind.
 */
#include "tarsel_legacy/modules/processing/epi_copycnv.h"

#include <sstream>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

constexpr int32 copyCnvVersion = 200;
// A stored action count beyond this is refused before anything is sized,
// where it could be taken as stored: a corrupt count would size gigabytes.
constexpr int32 copyCnvMaxActions = 1 << 16;

ebs_IntArr copyCnvAction(int32 kindA, uint32 srcA, uint32 dstA) {
  ebs_IntArr actionL;
  actionL.append(kindA);
  actionL.append(static_cast<int32>(srcA));
  actionL.append(static_cast<int32>(dstA));
  return actionL;
}

const char* copyCnvIdName(int32 idA) { return epi_name(static_cast<epi_DCRID>(idA)); }

}  // namespace

const ebs_ClassId& epi_CopyCnv::staticClassId() { return epi_classIdArr[0x03]; }

ebs_Object& epi_CopyCnv::operator=(const ebs_Object& objectA) {
  const epi_CopyCnv& sourceL = ebs_assignable<epi_CopyCnv>(
      objectA, "ebs_Object& epi_CopyCnv::operator=( const ebs_Object& objectA ) : ");
  if (this != &sourceL) actionsE = sourceL.actionsE;
  return *this;
}

ebs_String epi_CopyCnv::convert(const ebs_IntArr& actionA) const {
  if (actionA.sizeE < 3) {
    throw ert_Error(
        "ebs_String epi_CopyCnv::convert( const ebs_IntArr& actionA ) const:actionA has size '%i' "
        "< 3 ",
        actionA.sizeE);
  }
  std::string lineL;
  // Tested before the kind, because a removal is stored with kind 1 and would otherwise be printed
  // as a copy.
  if (static_cast<uint32>(actionA[2]) == epi_UNUSED) {
    lineL = std::string("remove    ") + copyCnvIdName(actionA[1]);
  } else {
    // addAction can read this line back: it splits at blanks and tabs and skips the word "to".
    lineL = std::string(actionA[0] == 1 ? "copy      " : "reference ") + copyCnvIdName(actionA[1]) +
            "\tto " + copyCnvIdName(actionA[2]);
  }
  return ebs_String(lineL.c_str());
}

void epi_CopyCnv::addAction(const ebs_String& lineA) {
  std::istringstream wordsL(lineA.cStr());
  std::string commandL, sourceL, destinationL;
  wordsL >> commandL >> sourceL >> destinationL;
  // The word is optional: "copy A to B" and "copy A B" give the same action.
  if (destinationL == "to") wordsL >> destinationL;
  const bool removeL = commandL == "remove";
  if (!removeL && commandL != "copy" && commandL != "reference") {
    throw ert_Error("unhandled command '%s'", lineA.cStr());
  }
  // A missing name is an empty word, which the id parser refuses.
  const epi_DCRID srcL = epi_dcrId(sourceL.c_str());
  if (removeL) {
    actionsE.push_back(copyCnvAction(1, srcL, epi_UNUSED));
    return;
  }
  // The destination is parsed before anything is appended, so a refused name leaves the list
  // unchanged.
  actionsE.push_back(
      copyCnvAction(commandL == "copy" ? 1 : 2, srcL, epi_dcrId(destinationL.c_str())));
}

void epi_CopyCnv::inProcess() const {
  for (const ebs_IntArr& actionL : actionsE) {
    const uint32 srcL = static_cast<uint32>(actionL[1]);
    const uint32 dstL = static_cast<uint32>(actionL[2]);
    // Comes before get, which would throw if the item to remove were missing.
    if (dstL == epi_UNUSED) {
      dcrE.remove(srcL);
      continue;
    }
    ebs_Object& sourceL = dcrE.get(srcL);
    if (actionL[0] == 1) {
      dcrE.set(dstL, sourceL);
      continue;
    }
    if (srcL == dstL) continue;
    // Held by value, so the object stays alive while element finds or adds the destination.
    // Afterwards both ids hold one object, and a change through either shows in both.
    const ebs_ObjectPtr sharedL = dcrE.items().ptr(static_cast<int32>(srcL));
    dcrE.items().element(static_cast<int32>(dstL)).ptrE = sharedL;
  }
}

esm_OutStream& epi_CopyCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), copyCnvVersion, false);
  if (!outA.ascii()) {
    outA.write(static_cast<int32>(actionsE.size()));
    for (const ebs_IntArr& actionL : actionsE) actionL.write(outA);
    return outA;
  }
  for (const ebs_IntArr& actionL : actionsE) {
    outA.write(convert(actionL).cStr());
    outA.write("\n");
  }
  // The text form stores no count, so read needs this word to find the end.
  outA.write("end_of_list\n");
  epi_writeEndLine(outA, staticClassId());
  return outA;
}

esm_InStream& epi_CopyCnv::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& epi_CopyCnv::read( esm_InStream& inA )";
  // Everything is read into a local module first; an error on the way leaves this one as it was.
  epi_CopyCnv readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), copyCnvVersion, false);
  if (inA.ascii()) {
    while (!inA.lookAhead("end_of_list")) {
      // Without this test, input that lacks the end word would keep the loop from ending.
      if (inA.eof())
        throw ert_Error("%s: unexpected end of file; 'end_of_list' expected", signatureL);
      ebs_String lineL;
      lineL.readLine(inA);
      readL.addAction(lineL);
    }
    inA.check("end_of_list");
  } else {
    int32 countL = 0;
    inA.read(countL);
    // A count of 65536 is still accepted, 65537 is refused.
    if (countL < 0 || countL > copyCnvMaxActions) {
      throw ert_Error("%s: action count %i out of range", signatureL, countL);
    }
    for (int32 i = 0; i < countL; ++i) {
      ebs_IntArr actionL;
      actionL.read(inA);
      // An action of fewer than 3 values is refused as it is read, where
      // it could be stored: every run reads three values of each action.
      if (actionL.sizeE < 3) {
        throw ert_Error("%s: action %i has size '%i' < 3", signatureL, i, actionL.sizeE);
      }
      readL.actionsE.push_back(actionL);
    }
  }
  epi_Module::operator=(static_cast<const epi_Module&>(readL));
  actionsE = readL.actionsE;
  return inA;
}
