/*
 * Makes a recognition cue from a face by fitting it to a reference graph and extracting jets at
 * the graph's nodes. Processing prepares a work copy of the reference graph, fits the image to it,
 * optionally equalizes the result, and from then on reads only this work image and work graph. The
 * jets then leave in one of three forms: absolute values joined with the image projection,
 * interleaved complex parts, or the jet array itself. The free function for the landmarker, the
 * cue mapper helpers and the float cue storage also serve the advanced converter.
 */
#include "tarsel_legacy/modules/facefinder/vfr_converter.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"
#include "tarsel_legacy/modules/featurespace/vfs_imageprojector.h"

namespace {

constexpr int32 converterVersion = 109;
constexpr const char* converterSignature = "void vfr_Converter::inProcess() const";
constexpr const char* converterTemplateCommand = "get template id";

// A width of 20 lines up the first six fields, while the later ones are written with width 0.
void converterWrite(esm_OutStream& outA, const char* labelA, size_t widthA, const auto& valueA) {
  evc_writeField(outA, vfr_paddedLabel(labelA, widthA).c_str(), valueA);
}

}  // namespace

const ebs_ClassId& vfr_Converter::staticClassId() { return vfr_classIdArr[0x15]; }

void vfr_runLandmarker(const epi_Module& moduleA, const ebs_ObjectRef& lmRefA) {
  // Without a landmarker the carrier must already hold the image and graph the caller needs.
  if (lmRefA.empty()) return;
  // object() is given the expected class id before the static_cast, which checks nothing itself.
  const auto& landmarkerL = static_cast<const epi_Module&>(lmRefA.object(epi_Module::staticClassId()));
  landmarkerL.in(moduleA.dcrE);
  // The carrier is replaced as a whole, so callers must fetch references into it only after this
  // function.
  moduleA.dcrE = landmarkerL.out();
}

const ebs_ObjectSet& vfr_CueMapper::of(const ebs_ObjectRef& mapperA, const char* signatureA) {
  // The reference must not be empty, as it is dereferenced at once; the callers test empty()
  // first. The returned set belongs to the mapper object and is valid only while that lives.
  const ebs_Object& objectL = *mapperA.ptrE;
  const ebs_ObjectSet* setL = objectL.classId().isDerivedFrom(ebs_ObjectSet::staticClassId())
                                  ? dynamic_cast<const ebs_ObjectSet*>(&objectL)
                                  : nullptr;
  if (setL == nullptr) throw ert_Error("%s:\nWrong cue mapper", signatureA);
  return *setL;
}

// Entry 1 and its elements are otherwise taken as a collection of vector
// maps unchecked; an object of another class would be run as a map.
void vfr_CueMapper::map(const ebs_ObjectSet& mapperA, ets_FloatVec& vecA) {
  // A mapper without entry 1 is allowed and leaves the vector as it is, so a set may carry only
  // fermi values or a format id.
  if (!mapperA.isId(1)) return;
  const auto* collectionL = dynamic_cast<const ebs_ObjectCollection*>(mapperA.objectRef(1).ptrE.get());
  if (collectionL == nullptr) {
    throw ert_Error("void vfr_CueMapper::map( const ebs_ObjectSet& mapperA, ets_FloatVec& vecA ):\n"
                    "entry 1 of the cue mapper is no collection of maps");
  }
  const ebs_ObjectCollection& mapsL = *collectionL;
  for (int32 i = 0; i < mapsL.size(); ++i) {
    const ebs_Object* mapL = mapsL[i];
    if (mapL == nullptr || !mapL->classId().isDerivedFrom(ets_VectorMap::staticClassId())) {
      throw ert_Error("void vfr_CueMapper::map( const ebs_ObjectSet& mapperA, ets_FloatVec& vecA ):\n"
                      "element %i of the cue mapper's maps is no ets_VectorMap",
                      i);
    }
    // Each map writes into vecA, which is also its input, so it reads from a copy. The maps form a
    // chain in which the output of map 0 is the input of map 1, and their order matters.
    const ets_FloatVec inL(vecA);
    dynamic_cast<const ets_VectorMap&>(*mapL).map(inL, vecA);
  }
}

float vfr_CueMapper::floatEntry(const ebs_ObjectSet& mapperA, int32 idA, float defaultA) {
  // A missing entry is no error: the caller's default applies, which lets each converter choose
  // its own, such as a fermi factor of 4 or 20.
  if (!mapperA.isId(idA)) return defaultA;
  return static_cast<const ebs_FloatObj&>(mapperA.objectRef(idA).object(ebs_FloatObj::staticClassId())).valueE;
}

void vfr_storeFloatCue(const evc_FloatCue& cueA, int32 bitsA, evc_IdCue& idCueA) {
  // 32 bits means the float cue is stored unchanged; any other count goes to evc_CompactCue as it
  // is, with no range test here.
  if (bitsA == 32) {
    idCueA.cueCollectionRefE.assign(cueA);
    return;
  }
  evc_CompactCue compactL;
  compactL.create(cueA, bitsA);
  idCueA.cueCollectionRefE.assign(compactL);
}

ebs_Object& vfr_Converter::operator=(const ebs_Object& objectA) {
  const vfr_Converter& sourceL =
      ebs_assignable<vfr_Converter>(objectA, "ebs_Object& vfr_Converter::operator=( const ebs_Object& objectA ) : ");
  // Only settings are copied. The work image, work graph, jets and other scratch members are
  // filled again by inProcess().
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  lmRefE = sourceL.lmRefE;
  refGraphE = sourceL.refGraphE;
  scaleFactorE = sourceL.scaleFactorE;
  workWidthE = sourceL.workWidthE;
  histEqualizationE = sourceL.histEqualizationE;
  gaborParamE = sourceL.gaborParamE;
  createAbsFloatCueE = sourceL.createAbsFloatCueE;
  createCplFloatCueE = sourceL.createCplFloatCueE;
  subSpaceDimE = sourceL.subSpaceDimE;
  cueBitsE = sourceL.cueBitsE;
  cueFormatIdOverlayE = sourceL.cueFormatIdOverlayE;
  cueMapperRefE = sourceL.cueMapperRefE;
  centerGraphE = sourceL.centerGraphE;
  imageProjectorRefE = sourceL.imageProjectorRefE;
  ipjSubDimE = sourceL.ipjSubDimE;
  return *this;
}

void vfr_Converter::collectivate() {
  if (!refGraphE.empty()) refGraphE.ptrE->collectivate();
  if (!cueMapperRefE.empty()) cueMapperRefE.ptrE->collectivate();
}

int32 vfr_Converter::templateId() const {
  int32 idL = cueFormatIdOverlayE;
  if (cueMapperRefE.empty()) return idL;
  const ebs_Object& objectL = *cueMapperRefE.ptrE;
  if (!objectL.classId().isDerivedFrom(ebs_ObjectSet::staticClassId())) return idL;
  const auto& setL = dynamic_cast<const ebs_ObjectSet&>(objectL);
  if (setL.isId(4)) {
    // The two ids are joined by a bitwise or, so the mapper can add bits but not clear any: an
    // overlay of 5 and an entry 4 of 3 give 7. A mapper that is not an ebs_ObjectSet is passed
    // over here, whereas vfr_CueMapper::of() throws for it during processing.
    idL |= static_cast<const ebs_IntObj&>(setL.objectRef(4).object(ebs_IntObj::staticClassId())).valueE;
  }
  return idL;
}

void* vfr_Converter::execute(const ebs_String& commandA, void* argPtrA) {
  if (commandA == converterTemplateCommand) {
    // The id is worked out anew on each command, so it follows changes to the overlay or mapper;
    // the member merely gives the result an address that outlives the call.
    templateIdE = templateId();
    return &templateIdE;
  }
  return epi_Module::execute(commandA, argPtrA);
}

ebs_ObjectPtr vfr_Converter::execute(const ebs_String& commandA, const ebs_ObjectList& objectListA) {
  if (commandA == converterTemplateCommand) {
    ebs_ObjectPtr idL;
    // The returned pointer adopts the new object, so the caller's copy is independent of
    // templateIdE.
    idL.adoptNew(new ebs_IntObj(templateId()));
    return idL;
  }
  return epi_Module::execute(commandA, objectListA);
}

bool vfr_Converter::canExecute(const ebs_String& commandA) const { return commandA == converterTemplateCommand; }

void vfr_Converter::projection(ets_FloatVec& vecA) const {
  // Emptied first, so that without a projector the caller appends nothing. The work image and work
  // graph must be ready before this is called.
  vecA.size(0);
  if (imageProjectorRefE.empty()) return;
  const ebs_Object& objectL = *imageProjectorRefE.ptrE;
  if (objectL.classId().isDerivedFrom(vfs_ImageProjector::staticClassId())) {
    dynamic_cast<const vfs_ImageProjector&>(objectL).project(workImageE, workRefGraphE, vecA);
    vecA.normalize();
  } else if (const auto* collectionL = dynamic_cast<const ebs_ObjectCollection*>(&objectL)) {
    // Each projector's part is normalized by itself before it is appended, so that one with large
    // values does not outweigh the others. The order of the collection fixes the layout of the
    // result.
    const ebs_ObjectCollection& projectorsL = *collectionL;
    ets_FloatVec partL;
    for (int32 i = 0; i < projectorsL.size(); ++i) {
      const ebs_Object* projectorL = projectorsL[i];
      // The elements are otherwise taken as projectors unchecked; one of
      // another class (or an empty one) adds nothing instead.
      if (projectorL == nullptr || !projectorL->classId().isDerivedFrom(vfs_ImageProjector::staticClassId())) {
        continue;
      }
      dynamic_cast<const vfs_ImageProjector&>(*projectorL).project(workImageE, workRefGraphE, partL);
      partL.normalize();
      vecA.append(partL);
    }
  }
  // min(size, ipj sub dim) elements; a negative count other than -1 keeps
  // them all instead of sizing the vector below 0.
  if (ipjSubDimE != -1 && ipjSubDimE >= 0 && ipjSubDimE < vecA.size()) vecA.size(ipjSubDimE, true);
}

void vfr_Converter::absFloatCue(const ets_FloatVec& vecA, evc_IdCue& idCueA) const {
  evc_FloatCue cueL;
  cueL.vecE = vecA;
  // Without a mapper the vector is stored as a plain float cue, and the sub space dim, cue bits
  // and format id overlay play no role.
  if (cueMapperRefE.empty()) {
    idCueA.cueCollectionRefE.assign(cueL);
    return;
  }
  const ebs_ObjectSet& mapperL = vfr_CueMapper::of(cueMapperRefE, converterSignature);
  // Entry 8 marks a mapper for a kind of cue that is refused; entry 9 only decides which of the
  // two names the message carries.
  if (mapperL.isId(8)) {
    const bool secondL =
        mapperL.isId(9) &&
        static_cast<const ebs_IntObj&>(mapperL.objectRef(9).object(ebs_IntObj::staticClassId())).valueE == 2;
    throw ert_Error("%s:\nfunction is no longer supported",
                    secondL ? "void vfr_Converter::createCscCue() const" : "void vfr_Converter::createCpsCue() const");
  }
  // Mapping comes before the cut, so subSpaceDimE counts elements of the mapped vector, whose size
  // may differ from the input's.
  vfr_CueMapper::map(mapperL, cueL.vecE);
  // The first sub space dim elements; the count is otherwise taken as it is:
  // past the vector's end it would read elements that are not there, below
  // 0 size it negatively, so those keep the whole vector.
  if (subSpaceDimE != -1 && subSpaceDimE >= 0 && subSpaceDimE < cueL.vecE.size()) {
    cueL.vecE.size(subSpaceDimE, true);
  }
  // Mapping and cutting both change the vector's length, so the normalizing done by the caller no
  // longer holds and is repeated.
  cueL.vecE.normalize();
  cueL.formatIdE = templateId();
  cueL.fermiCenterE = vfr_CueMapper::floatEntry(mapperL, 2, 0.0f);
  cueL.fermiFactorE = vfr_CueMapper::floatEntry(mapperL, 3, 20.0f);
  vfr_storeFloatCue(cueL, cueBitsE, idCueA);
}

void vfr_Converter::inProcess() const {
  vfr_runLandmarker(*this, lmRefE);
  const eim_Image& imageL = dcrE.image(epi_MAIN_BYTE_IMAGE);
  // The graph is copied, while the image is only referenced in the carrier.
  const egp_SpatialGraph graphL = dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // Scaling and centering change the graph in place, so they work on a copy. Applied to refGraphE
  // itself they would add up over runs: a factor of 0.5 would become 0.25 on the second face.
  vfr_copyReference(refGraphE, workRefGraphE, converterSignature);
  workRefGraphE.scale(scaleFactorE);
  if (centerGraphE) vfr_centerGraph(workRefGraphE, workWidthE);
  // The work graph must have its final scale and position by now, because the face is fitted to it
  // and the jets are later taken at its nodes.
  vfr_fitFaceToReference(imageL, graphL, workWidthE, workRefGraphE, inputGraphE, rbfMapE, workImageE);
  // Has to precede both the projection and cueImageE.init(), which read workImageE; otherwise they
  // would work on the image before equalization.
  if (histEqualizationE) vfr_equalizeFaceBox(workRefGraphE, histEqualizationWorkE, workImageE);
  ets_FloatVec projectionL;
  projection(projectionL);
  cueImageE.init(workImageE, gaborParamE);
  cueImageE.extractCues(workRefGraphE.cluster2D(), jetArrE);
  // The result item is in the carrier before the cue is made.
  evc_IdCue idCueL;
  idCueL.idE = dcrE.imageID();
  dcrE.set(epi_MAIN_VISUAL_CUE, idCueL);
  // The jets are treated as one flat run of elements, size() times stride(): 48 jets with a stride
  // of 40 give 1920. The pointer leads into jetArrE, which must not be resized while it is in use.
  const int32 countL = jetArrE.size() * jetArrE.stride();
  const ebs_AbsPhase* elementsL = jetArrE.cueDataE.dataE;
  // This flag wins if both are set. The phases are dropped, the projection follows the absolute
  // values, and the joined vector is normalized as one.
  if (createAbsFloatCueE) {
    ets_FloatVec vecL;
    vecL.size(countL);
    for (int32 i = 0; i < countL; ++i) vecL[i] = elementsL[i].absE;
    vecL.append(projectionL);
    vecL.normalize();
    absFloatCue(vecL, idCueL);
  } else if (createCplFloatCueE) {
    // Each element becomes two floats, the cosine part at 2i and the sine part at 2i + 1, hence
    // the doubled size. The factor turns the stored phase into radians: a phase of 16384 gives
    // about 1.5708, so an absE of 2 becomes roughly 0 and 2. The mapper, cue bits and projection
    // are not applied to this form.
    evc_FloatCue cueL;
    cueL.vecE.size(2 * countL);
    for (int32 i = 0; i < countL; ++i) {
      const double phaseL = elementsL[i].phaseE * 9.587379924285257e-05;
      cueL.vecE[2 * i] = static_cast<float>(elementsL[i].absE * std::cos(phaseL));
      cueL.vecE[2 * i + 1] = static_cast<float>(elementsL[i].absE * std::sin(phaseL));
    }
    cueL.vecE.normalize();
    idCueL.cueCollectionRefE.assign(cueL);
  } else {
    // With neither flag set the jets are stored as extracted, phases included and without
    // normalizing.
    idCueL.cueCollectionRefE.assign(jetArrE);
  }
  // Set a second time because the cue was added to idCueL only after the first call.
  dcrE.set(epi_MAIN_VISUAL_CUE, idCueL);
}

esm_OutStream& vfr_Converter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), converterVersion, true);
  // The order here is the stream layout that read() follows, so a field must keep its place in
  // both.
  converterWrite(outA, "lm ref =", 20, lmRefE);
  converterWrite(outA, "ref graph =", 20, refGraphE);
  converterWrite(outA, "scale factor =", 20, scaleFactorE);
  converterWrite(outA, "work width =", 20, workWidthE);
  converterWrite(outA, "hist equalization =", 20, histEqualizationE);
  converterWrite(outA, "gabor param =", 20, gaborParamE);
  converterWrite(outA, "create abs float cue =", 0, createAbsFloatCueE);
  converterWrite(outA, "create cpl float cue =", 0, createCplFloatCueE);
  converterWrite(outA, "sub space dim =", 0, subSpaceDimE);
  converterWrite(outA, "cue bits =", 0, cueBitsE);
  converterWrite(outA, "cue format id overlay =", 0, cueFormatIdOverlayE);
  converterWrite(outA, "cue mapper ref =", 0, cueMapperRefE);
  converterWrite(outA, "center graph =", 0, centerGraphE);
  converterWrite(outA, "image projector ref =", 0, imageProjectorRefE);
  converterWrite(outA, "ipj sub dim =", 0, ipjSubDimE);
  return outA;
}

esm_InStream& vfr_Converter::read(esm_InStream& inA) {
  // All fields are read into a copy, so an exception halfway leaves this converter as it was.
  vfr_Converter readL(*this);
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), converterVersion, true);
  // Fields stand in the stream by position, not by the version that introduced them, so the limits
  // do not rise steadily. A version 103 stream has "sub space dim =" followed directly by "cue
  // mapper ref =", with the cue bits and overlay skipped. Skipped fields keep this object's
  // previous values, not the class defaults.
  if (versionL > 107) evc_readField(inA, "lm ref =", readL.lmRefE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "scale factor =", readL.scaleFactorE);
  evc_readField(inA, "work width =", readL.workWidthE);
  evc_readField(inA, "hist equalization =", readL.histEqualizationE);
  evc_readField(inA, "gabor param =", readL.gaborParamE);
  if (versionL > 100) {
    evc_readField(inA, "create abs float cue =", readL.createAbsFloatCueE);
    evc_readField(inA, "create cpl float cue =", readL.createCplFloatCueE);
  }
  if (versionL > 101) evc_readField(inA, "sub space dim =", readL.subSpaceDimE);
  if (versionL > 103) evc_readField(inA, "cue bits =", readL.cueBitsE);
  if (versionL > 104) evc_readField(inA, "cue format id overlay =", readL.cueFormatIdOverlayE);
  if (versionL > 102) evc_readField(inA, "cue mapper ref =", readL.cueMapperRefE);
  if (versionL > 105) evc_readField(inA, "center graph =", readL.centerGraphE);
  if (versionL > 106) evc_readField(inA, "image projector ref =", readL.imageProjectorRefE);
  if (versionL > 108) evc_readField(inA, "ipj sub dim =", readL.ipjSubDimE);
  // The cast selects the overload that copies the module part and all settings in one go.
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
