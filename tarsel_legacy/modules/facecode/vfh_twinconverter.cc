/*
 * Combines the results of two converters that share one carrier into a single cue. Both results
 * are fetched under the same id, so the first is copied into the twin before the second converter
 * runs, and the finished twin is stored last. Copying and the streams carry both converters along
 * with the module's own part.
 */
#include "tarsel_legacy/modules/facecode/vfh_twinconverter.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue.h"

namespace {

constexpr const char* twinConverterSignature = "void vfh_TwinConverter::inProcess() const";

// Runs |converterA| on the carrier; into |refA| a copy of the code it left
// (an id cue's referenced cue, none when it references none), false when it
// left none.
bool twinConverterRun(const epi_Module& moduleA, const epi_Module& converterA, ebs_ObjectRef& refA) {
  epi_runModule(converterA, moduleA.dcrE);
  if (!moduleA.dcrE.isId(epi_MAIN_VISUAL_CUE)) return false;
  const ebs_Object& itemL = moduleA.dcrE.get(epi_MAIN_VISUAL_CUE);
  if (const auto* idCueL = dynamic_cast<const evc_IdCue*>(&itemL)) {
    // Unwraps an id cue, so that the twin holds the code itself without the id around it.
    refA = idCueL->cueCollectionRefE;
  } else {
    refA.assign(itemL);
  }
  return true;
}

}  // namespace

const ebs_ClassId& vfh_TwinConverter::staticClassId() { return vfh_classIdArr[0x15]; }

ebs_Object& vfh_TwinConverter::operator=(const ebs_Object& objectA) {
  const vfh_TwinConverter& sourceL = ebs_assignable<vfh_TwinConverter>(
      objectA, "ebs_Object& vfh_TwinConverter::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  // Copies the module's part through the base operator; the qualified name keeps the call from
  // coming back to this one.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  cnv1RefE = sourceL.cnv1RefE;
  cnv2RefE = sourceL.cnv2RefE;
  return *this;
}

void vfh_TwinConverter::inProcess() const {
  // Both references are resolved before either converter runs, so a missing second one is reported
  // while the carrier is still unchanged.
  const epi_Module& cnv1L = vfh_requiredRef<epi_Module>(cnv1RefE, "cnv 1", twinConverterSignature);
  const epi_Module& cnv2L = vfh_requiredRef<epi_Module>(cnv2RefE, "cnv 2", twinConverterSignature);
  // The id is the carrier's before the converters run.
  const int32 imageIdL = dcrE.imageID();
  vfh_TwinCue twinL;
  if (!twinConverterRun(*this, cnv1L, twinL.cue1RefE)) return;
  // The result can be ignored: on false cue2RefE stays empty, which is a valid twin cue.
  twinConverterRun(*this, cnv2L, twinL.cue2RefE);
  vfh_storeCue(*this, twinL, imageIdL);
}

esm_OutStream& vfh_TwinConverter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), 100, true);
  evc_writeField(outA, "cnv 1 ref = ", cnv1RefE);
  evc_writeField(outA, "cnv 2 ref = ", cnv2RefE);
  return outA;
}

esm_InStream& vfh_TwinConverter::read(esm_InStream& inA) {
  vfh_TwinConverter readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), 100, true);
  evc_readField(inA, "cnv 1 ref =", readL.cnv1RefE);
  evc_readField(inA, "cnv 2 ref =", readL.cnv2RefE);
  // The cast picks the class's own operator; without it the implicit memberwise assignment would
  // be chosen.
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
