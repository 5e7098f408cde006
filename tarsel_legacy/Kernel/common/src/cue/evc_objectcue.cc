/*
 * Lets any object travel as a cue by holding a reference to it. Assignment and the stream form
 * deal with that reference alone, and the object's class is not restricted.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_objectcue.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

namespace {

constexpr int32 objectCueVersion = 100;

}  // namespace

const ebs_ClassId& evc_ObjectCue::staticClassId() { return evc_classIdArr[0x12]; }

ebs_Object& evc_ObjectCue::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<evc_ObjectCue>(
      objectA, "ebs_Object& evc_ObjectCue::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& evc_ObjectCue::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_ObjectCue& evc_ObjectCue::operator=(const evc_ObjectCue& cueA) {
  // Assigning a cue to itself is skipped, so the reference is never assigned from itself.
  if (&cueA != this) objRefE = cueA.objRefE;
  return *this;
}

esm_OutStream& evc_ObjectCue::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, objectCueVersion);
  evc_writeField(outA, "obj ref = ", objRefE);
  return outA;
}

esm_InStream& evc_ObjectCue::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, objectCueVersion);
  // Reading into a local first keeps the old reference if the stream fails.
  ebs_ObjectRef refL;
  evc_readField(inA, "obj ref = ", refL);
  objRefE = refL;
  return inA;
}
