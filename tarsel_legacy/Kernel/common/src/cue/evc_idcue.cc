/*
 * Gives a cue an integer id by wrapping another cue. Every comparison goes through wrapped(),
 * which finds the inner cue or throws with the caller's signature. Assignment either copies a
 * whole id cue or replaces just the wrapped one, and reading goes through a temporary before it
 * reaches that copy.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"

#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 idCueVersion = 100;

}  // namespace

const ebs_ClassId& evc_IdCue::staticClassId() { return evc_classIdArr[0x09]; }

ebs_Object& evc_IdCue::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<evc_IdCue, evc_Cue>(
      objectA, "ebs_Object& evc_IdCue::operator=( const ebs_Object& objectA ) : ", staticClassId(),
      [this](const auto& sourceA) {
        // The source's type is known at compile time in each branch. An id cue is copied with its
        // id and so does not become a wrapped cue itself.
        if constexpr (std::is_same_v<std::decay_t<decltype(sourceA)>, evc_IdCue>) {
          operator=(sourceA);
        } else {
          cueCollectionRefE.assign(sourceA);
        }
      });
  return *this;
}

evc_Cue& evc_IdCue::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_IdCue& evc_IdCue::operator=(const evc_IdCue& cueA) {
  if (&cueA == this) return *this;
  idE = cueA.idE;
  cueCollectionRefE = cueA.cueCollectionRefE;
  return *this;
}

esm_OutStream& evc_IdCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), idCueVersion, false);
  evc_writeField(outA, "id = ", idE);
  evc_writeField(outA, "cue collection ref = ", cueCollectionRefE);
  return outA;
}

esm_InStream& evc_IdCue::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), idCueVersion, false);
  // Fields are read into a temporary, so an error midway leaves this cue unchanged.
  evc_IdCue readL;
  evc_readField(inA, "id = ", readL.idE);
  evc_readField(inA, "cue collection ref = ", readL.cueCollectionRefE);
  // The reference can hold any object, so its class is checked here. An empty reference is valid
  // and gives an id cue that wraps nothing.
  if (!readL.cueCollectionRefE.empty() && evc_asCue(readL.cueCollectionRefE.ptrE.get()) == nullptr) {
    throw ert_Error(
        "esm_InStream& evc_IdCue::read( esm_InStream& inA ): the wrapped object '%s' is no cue",
        readL.cueCollectionRefE.ptrE->classId().nameE);
  }
  operator=(readL);
  return inA;
}

const evc_Cue& evc_IdCue::wrapped(const char* signatureA) const {
  const evc_Cue* cueL = evc_asCue(cueCollectionRefE.ptrE.get());
  if (cueL == nullptr) throw ert_Error("%s: no cue is wrapped", signatureA);
  return *cueL;
}

int32 evc_IdCue::formatId() const {
  return wrapped("int32 evc_IdCue::formatId() const").formatId();
}

float evc_IdCue::sim(const evc_Cue& cueA) const {
  // Only this side is unwrapped. If cueA is an id cue too, the wrapped cue receives it as it is.
  return wrapped("float evc_IdCue::sim( const evc_Cue& cueA ) const").sim(cueA);
}

float evc_IdCue::disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const {
  return wrapped("float evc_IdCue::disp( const evc_Cue& cueA, ets_Float2DVec& vecA ) const")
      .disp(cueA, vecA);
}

ebs_ObjectPtr evc_IdCue::createTrafo(int32 precisionA) const {
  return wrapped("ebs_ObjectPtr evc_IdCue::createTrafo( int32 precisionA ) const")
      .createTrafo(precisionA);
}
