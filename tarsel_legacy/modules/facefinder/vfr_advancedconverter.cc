/*
 * Turns a face image and its graph into a recognition cue, leaving the vector itself to a
 * configurable feature vector creator. Processing runs in a fixed order: the optional landmarker
 * refreshes the carrier dcrE, the creator fills the scratch vector vecE, the cue mapper's maps
 * change it, then it is cut, measured, normalized and packed. Where the cue mapper and the
 * module's own fields both give a fermi value, the module's field wins. Assignment, write and read
 * cover the same twelve settings, so a new setting has to be added to all three.
 */
#include "tarsel_legacy/modules/facefinder/vfr_advancedconverter.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_objectcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"
#include "tarsel_legacy/modules/facefinder/vfr_converter.h"

namespace {

// Written by write() and handed to ebs_version() when reading; raise it when a field is added, and
// gate the new field in read() by the version.
constexpr int32 advancedConverterVersion = 103;
constexpr const char* advancedConverterSignature = "void vfr_AdvancedConverter::inProcess() const";
constexpr const char* advancedTemplateCommand = "get template id";

// The temporary made by vfr_paddedLabel() lives until the end of the full expression, so its
// c_str() stays valid throughout the evc_writeField() call.
void advancedConverterWrite(esm_OutStream& outA, const char* labelA, const auto& valueA) {
  evc_writeField(outA, vfr_paddedLabel(labelA, 25).c_str(), valueA);
}

}  // namespace

const ebs_ClassId& vfr_AdvancedConverter::staticClassId() { return vfr_classIdArr[0x26]; }

ebs_Object& vfr_AdvancedConverter::operator=(const ebs_Object& objectA) {
  const vfr_AdvancedConverter& sourceL = ebs_assignable<vfr_AdvancedConverter>(
      objectA, "ebs_Object& vfr_AdvancedConverter::operator=( const ebs_Object& objectA ) : ");
  // The settings below are copied one by one, while vecE and templateIdE are left out because the
  // next run or command fills them again.
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  lmRefE = sourceL.lmRefE;
  featureVectorCreatorE = sourceL.featureVectorCreatorE;
  cueMapperRefE = sourceL.cueMapperRefE;
  outDimE = sourceL.outDimE;
  cueBitsE = sourceL.cueBitsE;
  cueFormatIdE = sourceL.cueFormatIdE;
  fermiCenterE = sourceL.fermiCenterE;
  fermiFactorE = sourceL.fermiFactorE;
  setConfidenceE = sourceL.setConfidenceE;
  normalizeVecE = sourceL.normalizeVecE;
  createObjectCueE = sourceL.createObjectCueE;
  createConfCueE = sourceL.createConfCueE;
  return *this;
}

void* vfr_AdvancedConverter::execute(const ebs_String& commandA, void* argPtrA) {
  if (commandA == advancedTemplateCommand) {
    // The caller gets the address of a member, not of a local, so the result outlives this call;
    // it lasts as long as the module and is overwritten by the next such command.
    templateIdE = cueFormatIdE;
    return &templateIdE;
  }
  return epi_Module::execute(commandA, argPtrA);
}

ebs_ObjectPtr vfr_AdvancedConverter::execute(const ebs_String& commandA, const ebs_ObjectList& objectListA) {
  if (commandA == advancedTemplateCommand) {
    ebs_ObjectPtr idL;
    // The list form hands out a fresh object that the returned pointer adopts, so unlike the form
    // above it leaves templateIdE alone and does not depend on the module's lifetime.
    idL.adoptNew(new ebs_IntObj(cueFormatIdE));
    return idL;
  }
  return epi_Module::execute(commandA, objectListA);
}

// Answers for the one command handled here; execute() passes other commands on to epi_Module.
bool vfr_AdvancedConverter::canExecute(const ebs_String& commandA) const {
  return commandA == advancedTemplateCommand;
}

void vfr_AdvancedConverter::inProcess() const {
  // Has to come before the image and graph are fetched: the landmarker's output replaces the whole
  // carrier, and references taken earlier would refer to the old content.
  vfr_runLandmarker(*this, lmRefE);
  const eim_Image& imageL = dcrE.image(epi_MAIN_BYTE_IMAGE);
  const egp_SpatialGraph& graphL = dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  const vfr_FeatureVectorCreator* creatorL =
      !featureVectorCreatorE.empty() &&
              featureVectorCreatorE.ptrE->classId().isDerivedFrom(vfr_FeatureVectorCreator::staticClassId())
          ? dynamic_cast<const vfr_FeatureVectorCreator*>(featureVectorCreatorE.ptrE.get())
          : nullptr;
  // An empty reference and an object of another class both end up as a null pointer, so one test
  // covers the two cases.
  if (creatorL == nullptr) {
    throw ert_Error("%s:\nwrong or missing feature vector creator", advancedConverterSignature);
  }
  const float confidenceL = creatorL->process(imageL, graphL, vecE);
  evc_IdCue idCueL;
  idCueL.idE = dcrE.imageID();
  dcrE.set(epi_MAIN_VISUAL_CUE, idCueL);
  evc_FloatCue cueL;
  cueL.formatIdE = cueFormatIdE;
  cueL.fermiCenterE = 0.0f;
  cueL.fermiFactorE = 4.0f;
  // The maps see the creator's full vector, since the cut to outDimE comes later. Entries 2 and 3
  // replace the starting values 0 and 4 only if the mapper has them.
  if (!cueMapperRefE.empty()) {
    const ebs_ObjectSet& mapperL = vfr_CueMapper::of(cueMapperRefE, advancedConverterSignature);
    vfr_CueMapper::map(mapperL, vecE);
    cueL.fermiCenterE = vfr_CueMapper::floatEntry(mapperL, 2, cueL.fermiCenterE);
    cueL.fermiFactorE = vfr_CueMapper::floatEntry(mapperL, 3, cueL.fermiFactorE);
  }
  // -1 means "not set", so it cannot be used as an actual center or factor. With 8 in the mapper's
  // entry 3, a fermiFactorE of -1 gives 8, and a fermiFactorE of 6 gives 6.
  if (fermiCenterE != -1.0f) cueL.fermiCenterE = fermiCenterE;
  if (fermiFactorE != -1.0f) cueL.fermiFactorE = fermiFactorE;
  // min(size, out dim) elements; a negative count other than -1 keeps them
  // all instead of sizing the vector below 0.
  if (outDimE != -1 && outDimE >= 0 && outDimE < vecE.size()) vecE.size(outDimE, true);
  // The norm is taken after the cut but before normalizing, which would otherwise lose the
  // original length. A vector (3, 4) yields 5 here, whatever normalizeVecE does next.
  double sumL = 0.0;
  for (int32 i = 0; i < vecE.size(); ++i) sumL += static_cast<double>(vecE[i]) * vecE[i];
  const auto normL = static_cast<float>(std::sqrt(sumL));
  if (normalizeVecE) vecE.normalize();
  if (createObjectCueE) {
    // Element 0 holds the vector, as floats for 32 bits and otherwise as an ets_CompactVec, and
    // element 1 holds its norm. The format id and fermi values sit in cueL and so belong to the
    // other branch only.
    ebs_ObjectSet setL;
    setL.element(1).assign(ebs_FloatObj(normL));
    if (cueBitsE == 32) {
      setL.element(0).assign(vecE);
    } else {
      setL.element(0).assign(ets_CompactVec(vecE, cueBitsE));
    }
    evc_ObjectCue objectCueL;
    objectCueL.objRefE.assign(setL);
    idCueL.cueCollectionRefE.assign(objectCueL);
  } else {
    cueL.vecE = vecE;
    vfr_storeFloatCue(cueL, cueBitsE, idCueL);
  }
  dcrE.set(epi_MAIN_VISUAL_CUE, idCueL);
  if (createConfCueE) throw ert_Error("%s:\ncreateConfCueE no longer suppported", advancedConverterSignature);
  if (setConfidenceE) dcrE.confidence(confidenceL);
}

esm_OutStream& vfr_AdvancedConverter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), advancedConverterVersion, true);
  advancedConverterWrite(outA, "lm ref =", lmRefE);
  advancedConverterWrite(outA, "feature vector creator =", featureVectorCreatorE);
  advancedConverterWrite(outA, "cue mapper ref =", cueMapperRefE);
  advancedConverterWrite(outA, "out dim =", outDimE);
  advancedConverterWrite(outA, "cue bits =", cueBitsE);
  advancedConverterWrite(outA, "cue format id =", cueFormatIdE);
  advancedConverterWrite(outA, "fermi center =", fermiCenterE);
  advancedConverterWrite(outA, "fermi factor =", fermiFactorE);
  advancedConverterWrite(outA, "set confidence =", setConfidenceE);
  advancedConverterWrite(outA, "normalize vec =", normalizeVecE);
  advancedConverterWrite(outA, "create object cue =", createObjectCueE);
  advancedConverterWrite(outA, "create conf cue =", createConfCueE);
  return outA;
}

esm_InStream& vfr_AdvancedConverter::read(esm_InStream& inA) {
  // Reading goes into a copy, and the assignment at the end takes it over; if a field fails with
  // an exception, this module keeps its settings.
  vfr_AdvancedConverter readL(*this);
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), advancedConverterVersion, true);
  evc_readField(inA, "lm ref =", readL.lmRefE);
  evc_readField(inA, "feature vector creator =", readL.featureVectorCreatorE);
  evc_readField(inA, "cue mapper ref =", readL.cueMapperRefE);
  evc_readField(inA, "out dim =", readL.outDimE);
  evc_readField(inA, "cue bits =", readL.cueBitsE);
  evc_readField(inA, "cue format id =", readL.cueFormatIdE);
  evc_readField(inA, "fermi center =", readL.fermiCenterE);
  evc_readField(inA, "fermi factor =", readL.fermiFactorE);
  // Fields absent from an older stream keep the values copied from this module. A version 102
  // stream, for example, supplies "set confidence =" and "create conf cue =" but neither of the
  // two fields between them.
  if (versionL > 100) evc_readField(inA, "set confidence =", readL.setConfidenceE);
  if (versionL > 102) {
    evc_readField(inA, "normalize vec =", readL.normalizeVecE);
    evc_readField(inA, "create object cue =", readL.createObjectCueE);
  }
  if (versionL >= 102) evc_readField(inA, "create conf cue =", readL.createConfCueE);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
