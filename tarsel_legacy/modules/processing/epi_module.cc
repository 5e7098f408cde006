/*
 * Carries the common part of a processing step: the carrier goes in, is worked on in the virtual
 * inProcess and outProcess, and comes out again. in keeps a copy of the carrier in dcrE, out
 * returns it and withdraws the approval from the kept one, so the two are called in that order.
 * The module also stores its id and its approved-only switch, reading an older mask form as well.
 * Commands and parameters that no derived class handles end in an error here.
 */
#include "tarsel_legacy/modules/processing/epi_module.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_flags32.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

namespace {

// Per thread, as the other readers' nesting counts: modules read on other
// threads at the same time would otherwise count against this one's depth
// and race on the count.
thread_local int32 moduleReadDepth = 0;

// Up to version 2.00 the switch was stored as two bit masks. Only the top bit of the input mask
// matters: 0x80000001 gives true and 0x00000001 gives false. Other bits are reported and reading
// goes on, except the lowest input bit, which is accepted silently.
void moduleReadMasks(esm_InStream& inA, const epi_Module& moduleA, bool& approvedOnlyA) {
  ebs_Flags32 inMaskL;
  ebs_Flags32 outMaskL;
  if (inA.ascii()) inA.check("input process mask =");
  inMaskL.read(inA);
  if (inA.ascii()) inA.check("output process mask =");
  outMaskL.read(inA);
  approvedOnlyA = (inMaskL.valueE & 0x80000000u) != 0;
  // A null pointer must not reach the %s of the messages below.
  const char* fileL = inA.fileName() != nullptr ? inA.fileName() : "";
  if ((inMaskL.valueE & 0x7FFFFFFEu) != 0) {
    ebs_printf(
        "esm_InStream& epi_Module::read( esm_InStream& inA ): module %s reading file %s\n"
        "incompatible bits in inprocess mask '%lx'",
        moduleA.classId().name(), fileL, static_cast<unsigned long>(inMaskL.valueE));
  }
  if (outMaskL.valueE != 0) {
    ebs_printf(
        "esm_InStream& epi_Module::read( esm_InStream& inA ): module %s reading file %s\n"
        "incompatible bits in outprocess mask '%lx'",
        moduleA.classId().name(), fileL, static_cast<unsigned long>(outMaskL.valueE));
  }
}

}  // namespace

epi_ReadDepthGuard::epi_ReadDepthGuard(const char* signatureA) {
  // Tested before counting: when a constructor throws, its destructor does not run, so a count
  // raised earlier would never come down again.
  if (moduleReadDepth >= epi_maxReadDepth) {
    throw ert_Error("%s: modules nested deeper than %i", signatureA, epi_maxReadDepth);
  }
  ++moduleReadDepth;
}

// Runs during unwinding too, so a read that throws restores the depth.
epi_ReadDepthGuard::~epi_ReadDepthGuard() { --moduleReadDepth; }

const ebs_ClassId& epi_Module::staticClassId() { return epi_classIdArr[0x0F]; }

epi_Module::epi_Module(const epi_Module& moduleA) : ert_RefCounted(), ebs_Object() {
  epi_Module::operator=(moduleA);
}

ebs_Object& epi_Module::operator=(const ebs_Object& objectA) {
  // This call is virtual and reaches the derived class's override, so its own fields are copied as
  // well.
  return operator=(ebs_assignable<epi_Module>(
      objectA, "ebs_Object& epi_Module::operator=( const ebs_Object& objectA ): "));
}

// The carrier dcrE and the parent parentE are left out: a copy does not take over work in progress
// or a place in a module tree.
epi_Module& epi_Module::operator=(const epi_Module& moduleA) {
  if (this == &moduleA) return *this;
  moduleIdE = moduleA.moduleIdE;
  graphicsE = moduleA.graphicsE;
  attachmentE = moduleA.attachmentE;
  approvedOnlyE = moduleA.approvedOnlyE;
  return *this;
}

esm_OutStream& epi_Module::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (outA.ascii()) {
    outA.write("\nepi_Module version =    ");
    ebs_version(outA, staticClassId(), epi_moduleVersion, true);
    outA.write("module id =             ");
    outA.write(moduleIdE);
    outA.write("\nprocess approved only = ");
    outA.write(approvedOnlyE);
    outA.write("\n");
  } else {
    // Binary holds the same three values in the same order, without labels.
    outA.write(epi_moduleVersion);
    outA.write(moduleIdE);
    outA.write(approvedOnlyE);
  }
  return outA;
}

esm_InStream& epi_Module::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  // A text without this heading has no module part, so the fields fall back to 0 and false. Binary
  // data has no heading to test and must hold the part.
  if (inA.ascii() && !inA.match("epi_Module version =")) {
    moduleIdE = 0;
    approvedOnlyE = false;
    return inA;
  }
  ebs_Version storedL;
  storedL.read(inA);
  ebs_Version(epi_moduleVersion).checkNewer(storedL, staticClassId());
  int32 idL = 0;
  if (inA.ascii()) inA.check("module id =");
  inA.read(idL);
  // Id and switch are kept in locals until both are read, so a failure in between changes neither
  // member.
  bool approvedOnlyL = true;
  if (storedL.versionE > 200) {
    if (inA.ascii()) inA.check("process approved only =");
    inA.read(approvedOnlyL);
  } else {
    moduleReadMasks(inA, *this, approvedOnlyL);
  }
  moduleIdE = idL;
  approvedOnlyE = approvedOnlyL;
  return inA;
}

ebs_ObjectPtr epi_Module::getParameter(const ebs_String& idStringA) const {
  throw ert_Error(
      "ebs_ObjectPtr epi_Module::getParameter( const ebs_String& idStringA ) const: '%s' is not "
      "handled",
      idStringA.cStr());
}

void epi_Module::setParameter(const ebs_String& idStringA, const ebs_Object&) {
  throw ert_Error(
      "void epi_Module::setParameter( const ebs_String& idStringA, const ebs_Object& ): '%s' is "
      "not handled",
      idStringA.cStr());
}

const epi_Module& epi_Module::in(const epi_CommonDCR& commonDCRA) const {
  // Stored before the approval test, so that out also hands on a carrier that was not processed.
  dcrE = commonDCRA;
  if (approvedOnlyE && !commonDCRA.approved()) return *this;
  try {
    inProcess();
  } catch (const ert_Error& errorA) {
    // Each nested module adds its class name and another "->" line, so the text shows the path
    // down to the module that failed.
    throw ert_Error(
        "const epi_Module& epi_Module::in( const epi_CommonDCR& commonDCRA ) const: In module "
        "'%s':\n-> %s",
        classId().name(), errorA.text());
  }
  return *this;
}

// outProcess runs even if in skipped the processing. The result is copied before the approval is
// cleared: it keeps its approval, while a second out without a new in returns an unapproved
// carrier.
epi_CommonDCR epi_Module::out() const {
  outProcess();
  epi_CommonDCR resultL(dcr());
  dcr().approved(false);
  return resultL;
}

void* epi_Module::execute(const ebs_String& commandA, void*) {
  throw ert_Error(
      "virtual void* epi_Module::execute( const ebs_String& commandA, void* ): no function "
      "matches command '%s'",
      commandA.cStr());
}

ebs_ObjectPtr epi_Module::execute(const ebs_String& commandA, const ebs_ObjectList&) {
  throw ert_Error(
      "ebs_ObjectPtr epi_Module::execute( const ebs_String& commandA, const ebs_ObjectList& ): no "
      "function matches comand '%s'",
      commandA.cStr());
}

// Climbs from parent to parent until an override answers; the topmost module without one gives an
// empty pointer.
ebs_ObjectPtr epi_Module::sharedItem(const ebs_String& nameA) {
  if (parentE != nullptr) return parentE->sharedItem(nameA);
  return ebs_ObjectPtr();
}

epi_CommonDCR& epi_runModuleOut(const epi_Module& moduleA, epi_CommonDCR& commonDCRA) {
  commonDCRA = moduleA.out();
  return commonDCRA;
}

// Works in place: the caller's carrier is replaced by the result, which is possible because in has
// already taken its own copy.
epi_CommonDCR& epi_runModule(const epi_Module& moduleA, epi_CommonDCR& commonDCRA) {
  moduleA.in(commonDCRA);
  return epi_runModuleOut(moduleA, commonDCRA);
}
