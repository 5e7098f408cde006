/*
 * Passes the carrier through the listed converters one after another and collects the main visual
 * cue after each, then stores the collection as one id cue under the same key. Since a converter
 * works on its predecessor's output, the list order decides both what it sees and where its cue
 * stands in the fused cue. Members are checked to be modules on reading and again on running,
 * because the list is public and can change in between.
 */
#include "tarsel_legacy/modules/facefinder/vfr_fusedconverter.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_fusedcue.h"

namespace {

constexpr int32 fusedConverterVersion = 100;

// The list's elements are otherwise run as modules unchecked; one of another
// class (or an empty one) would be called as a module it is not.
const epi_Module& fusedConverterMember(const ebs_ObjectList& listA, int32 indexA) {
  const ebs_Object* objectL = listA[indexA];
  if (objectL == nullptr || !objectL->classId().isDerivedFrom(epi_Module::staticClassId())) {
    throw ert_Error("void vfr_FusedConverter::inProcess() const:\nelement %i of the converter list is no module",
                    indexA);
  }
  return dynamic_cast<const epi_Module&>(*objectL);
}

}  // namespace

const ebs_ClassId& vfr_FusedConverter::staticClassId() { return vfr_classIdArr[0x1D]; }

ebs_Object& vfr_FusedConverter::operator=(const ebs_Object& objectA) {
  const vfr_FusedConverter& sourceL = ebs_assignable<vfr_FusedConverter>(
      objectA, "ebs_Object& vfr_FusedConverter::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  // The base must be named: an unqualified call would reach this class's override for epi_Module,
  // which leads straight back here without end.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  converterListE = sourceL.converterListE;
  return *this;
}

void vfr_FusedConverter::inProcess() const {
  evc_IdCue idCueL;
  // Taken before the first converter runs, because the loop replaces the carrier with each
  // converter's output.
  idCueL.idE = dcrE.imageID();
  vfr_FusedCue fusedL;
  const int32 countL = converterListE.size();
  for (int32 i = 0; i < countL; ++i) {
    const epi_Module& converterL = fusedConverterMember(converterListE, i);
    converterL.in(dcrE);
    dcrE = converterL.out();
    const ebs_Object& itemL = dcrE.get(epi_MAIN_VISUAL_CUE);
    const ebs_Object* cueL = &itemL;
    // An id cue is unwrapped by one level, so that the fused cue holds the bare cues; any other
    // class is taken as it stands.
    if (itemL.classId().isDerivedFrom(evc_IdCue::staticClassId())) {
      cueL = dynamic_cast<const evc_IdCue&>(itemL).cueCollectionRefE.ptrE.get();
      // The id cue's cue is otherwise copied unchecked; an empty one would be
      // read through a null pointer.
      if (cueL == nullptr) {
        throw ert_Error("void vfr_FusedConverter::inProcess() const:\nconverter %i made an empty id cue", i);
      }
    }
    // Has to happen within this turn: the cue is reached through the carrier, which the next
    // converter's output overwrites.
    fusedL.cueArrE.append().assign(*cueL);
  }
  idCueL.cueCollectionRefE.assign(fusedL);
  // Replaces the last converter's cue. An empty list ends here too, with an id cue around a fused
  // cue without entries.
  dcrE.set(epi_MAIN_VISUAL_CUE, idCueL);
}

esm_OutStream& vfr_FusedConverter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), fusedConverterVersion, true);
  // The label is text only; in binary form the list follows the version directly.
  if (outA.ascii()) outA.write("converter list = ");
  converterListE.write(outA);
  return outA;
}

esm_InStream& vfr_FusedConverter::read(esm_InStream& inA) {
  // Everything is read into a separate object and taken over at the end, so a bad version or
  // member leaves this converter as it was. The parts must come in the order in which write() puts
  // them.
  vfr_FusedConverter readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), fusedConverterVersion, true);
  evc_readField(inA, "converter list =", readL.converterListE);
  for (int32 i = 0; i < readL.converterListE.size(); ++i) fusedConverterMember(readL.converterListE, i);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
