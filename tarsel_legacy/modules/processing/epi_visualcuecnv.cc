/*
 * Runs a configured transform over the carrier's main image and stores the cues found at the graph
 * nodes as one id cue. inProcess first calls init, which checks the inputs and prepares the
 * mutable working objects, then transforms, extracts, stamps and stores. The working objects
 * outlive a call, so repeated frames reuse them; assignment and read drop the transform and id cue
 * so that the next init builds them again. Because const methods change this shared state, one
 * converter must not process two carriers at the same time.
 */
#include "tarsel_legacy/modules/processing/epi_visualcuecnv.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/evc_trafo.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollection.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimage.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

// Stored as a decimal, so 102 appears as "version = 1.02" in text; read compares the integer form.
constexpr int32 visualCueCnvVersion = 102;
constexpr const char* visualCueInitSignature = "void epi_VisualCueCnv::init() const:";

}  // namespace

const ebs_ClassId& epi_VisualCueCnv::staticClassId() { return epi_classIdArr[0x0A]; }

ebs_Object& epi_VisualCueCnv::operator=(const ebs_Object& objectA) {
  const epi_VisualCueCnv& sourceL = ebs_assignable<epi_VisualCueCnv>(
      objectA, "ebs_Object& epi_VisualCueCnv::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  trafoRefE = sourceL.trafoRefE;
  outCueRefE = sourceL.outCueRefE;
  // Working state is dropped, not copied: the next init takes the transform from the new reference
  // and wraps a fresh id cue. The cue image may stay, since init compares its class with the one
  // the transform asks for.
  trafoE.reset(nullptr);
  idCueE.reset(nullptr);
  return *this;
}

// Configuration is not compared, so two converters with different transforms are equal.
bool epi_VisualCueCnv::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == classId().idE;
}

void epi_VisualCueCnv::init() const {
  const evc_Trafo& trafoL =
      static_cast<const evc_Trafo&>(trafoRefE.object(evc_Trafo::staticClassId()));
  trafoE = trafoRefE.ptrE;
  const ebs_ClassId& imageClassL = trafoL.cueImageClassId();
  // The collection class is asked of the cue image, so a new cue image must also discard the id
  // cue; that makes the next block create a matching collection.
  if (!cueImageE || cueImageE->classId().idE != imageClassL.idE) {
    cueImageE.create(imageClassL);
    idCueE.reset(nullptr);
  }
  if (!idCueE) {
    ebs_ObjectPtr idCueL;
    idCueL.adoptNew(new evc_IdCue);
    outCollectionE.create(cueImageE.cueImage()->cueCollectionClassId());
    auto& cueL = static_cast<evc_IdCue&>(*idCueL);
    if (!outCueRefE.empty()) {
      cueL.cueCollectionRefE.assign(*outCueRefE.ptrE);
    } else {
      cueL.cueCollectionRefE.assign(*outCollectionE);
    }
    idCueE = idCueL;
  }
  // Both items are tested before they are fetched, so a missing one is reported by name. The image
  // comes first: a carrier lacking both reports the image.
  if (!dcrE.isId(epi_MAIN_BYTE_IMAGE)) {
    throw ert_Error("%smain byte image missing in data carrier", visualCueInitSignature);
  }
  imageE = dcrE.items().ptr(static_cast<int32>(epi_MAIN_BYTE_IMAGE));
  if (!dcrE.isId(epi_MAIN_SPATIAL_GRAPH)) {
    throw ert_Error("%smain spatial graph missing in data carrier", visualCueInitSignature);
  }
  nodesE = dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH).cluster2D();
}

void epi_VisualCueCnv::inProcess() const {
  init();
  const auto& trafoL = static_cast<const evc_Trafo&>(*trafoE);
  const auto& imageL =
      ebs_assignable<eim_Image>(*imageE, "void epi_VisualCueCnv::inProcess() const: ");
  // The order is fixed: the transform fills the cue image, and extraction then reads it at the
  // node positions that init took from this carrier.
  trafoL.transform(imageL, *cueImageE.cueImage());
  auto& collectionL = static_cast<evc_CueCollection&>(*outCollectionE);
  cueImageE.cueImage()->extractCues(nodesE, collectionL);
  auto& idCueL = static_cast<evc_IdCue&>(*idCueE);
  // Assigned again after each extraction, because the id cue is reused between frames and must
  // refer to the cues just extracted.
  idCueL.cueCollectionRefE.assign(collectionL);
  idCueL.idE = dcrE.imageID();
  dcrE.set(epi_MAIN_VISUAL_CUE, idCueL);
}

esm_OutStream& epi_VisualCueCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), visualCueCnvVersion, false);
  evc_writeField(outA, "trafo ref = ", trafoRefE);
  evc_writeField(outA, "out cue ref = ", outCueRefE);
  epi_writeEndLine(outA, staticClassId());
  return outA;
}

esm_InStream& epi_VisualCueCnv::read(esm_InStream& inA) {
  // Reading goes into a fresh object, so an exception part-way leaves this converter as it was,
  // and a field the stored version lacks keeps its default.
  epi_VisualCueCnv readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), visualCueCnvVersion, false);
  evc_readField(inA, "trafo ref =", readL.trafoRefE);
  // Version 101 stores a class name, from which an empty object is created as the out cue. Version
  // 100 takes neither branch and leaves the reference empty.
  if (versionL == 101) {
    ebs_String nameL;
    evc_readField(inA, "out cue name =", nameL);
    const ebs_ClassId classL(nameL.cStr());
    evc_CuePtr cueL;
    cueL.create(classL);
    readL.outCueRefE.assign(*cueL);
  } else if (versionL > 101) {
    evc_readField(inA, "out cue ref =", readL.outCueRefE);
  }
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
