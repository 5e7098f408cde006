/*
 * Compares compact cues through one selectable similarity map, which is the only state of the
 * relator's own. Both sim forms hand that map to evc_CompactCue, one for packed word arrays and
 * one for cue objects. Assignment from any base type passes a class check before the map is
 * copied. Streaming writes a versioned header and then the map, and read takes the same items back
 * in the same order.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcuerelator.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// The value 100 stands for version 1.00; write and read share it so that both sides change
// together.
constexpr int32 compactRelatorVersion = 100;

}  // namespace

const ebs_ClassId& evc_CompactCueRelator::staticClassId() { return evc_classIdArr[0x11]; }

ebs_Object& evc_CompactCueRelator::operator=(const ebs_Object& objectA) {
  // The checked result has this class's own type, so the inner call picks the overload that copies
  // the map instead of calling this one again.
  operator=(ebs_assignable<evc_CompactCueRelator>(
      objectA, "ebs_Object& evc_CompactCueRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& evc_CompactCueRelator::operator=(const evc_Relator& relatorA) {
  // The cast up selects the ebs_Object overload, so a relator of another class meets the class
  // check there.
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

evc_CompactCueRelator& evc_CompactCueRelator::operator=(const evc_CompactCueRelator& relatorA) {
  simMapE = relatorA.simMapE;
  return *this;
}

esm_OutStream& evc_CompactCueRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, compactRelatorVersion);
  if (outA.ascii()) {
    outA.write("sim map = ");
    outA.write(evc_name(simMapE));
    outA.write("\n");
  } else {
    outA.write(static_cast<uint32>(simMapE));
  }
  return outA;
}

esm_InStream& evc_CompactCueRelator::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, compactRelatorVersion);
  if (inA.ascii()) {
    inA.check("sim map =");
    // The check text stops at the equals sign, so the blank that write puts after it has to be
    // dropped before the name is read.
    inA.skip(" \t", "");
    char nameL[64];
    inA.readUntil(nameL, sizeof(nameL), esm_whiteSpace);
    simMapE = evc_simMapType(nameL);
  } else {
    uint32 valueL = 0;
    inA.read(valueL);
    simMapE = static_cast<evc_SimMapType>(valueL);
  }
  return inA;
}

float evc_CompactCueRelator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                                 int32 arr2SizeA) const {
  return evc_CompactCue::sim(arr1A, arr1SizeA, arr2A, arr2SizeA, simMapE);
}

float evc_CompactCueRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const evc_CompactCue* firstL = cue1A.isA(evc_CompactCue::staticClassId())
                                     ? dynamic_cast<const evc_CompactCue*>(&cue1A)
                                     : nullptr;
  if (firstL == nullptr) {
    throw ert_Error(
        "float evc_CompactCueRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) "
        "const:\ncue1A is '%s' but must be evc_CompactCue",
        cue1A.classId().nameE);
  }
  // The second cue goes to mappedSim without a class test here; the check above covers cue1A
  // alone.
  const float simL = firstL->mappedSim(cue2A, simMapE);
  return std::clamp(simL, 0.0f, 1.0f);
}
