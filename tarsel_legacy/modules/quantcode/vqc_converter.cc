/*
 * Turns a face image and its graph into a quantised cue, or packs them into a pre-cue and unpacks
 * them again. The mode set through execute decides the path. inProcess picks its source, either
 * the carrier itself or a temporary carrier filled from the pre-cue, and runs the optional
 * landmark module on it. It then restores the items, creates a pre-cue, or passes the image and
 * graph to makeCode for feature vector, quantisation and normalisation. Results go back into the
 * module's own carrier, where finished cue and pre-cue replace one another.
 */
#include "tarsel_legacy/modules/quantcode/vqc_converter.h"

#include <cctype>
#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_precuecreator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_mastergraph.h"
#include "tarsel_legacy/modules/pretemplate/vpt_sclprecuecreator.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"
#include "tarsel_legacy/modules/processing/epi_types.h"
#include "tarsel_legacy/modules/quantcode/vqc_cue.h"
#include "tarsel_legacy/modules/quantcode/vqc_imagestamp.h"
#include "tarsel_legacy/modules/quantcode/vqc_quantizer.h"
#include "tarsel_legacy/modules/quantcode/vqc_relator.h"

namespace {

// Raise this when a field is added, and guard the field in read: 101 brought the two pre cue
// fields and 102 the confidence switch.
constexpr int32 kConverterVersion = 102;
const char kConverterProcessSignature[] = "void vqc_Converter::inProcess() const";
const char kConverterExecuteSignature[] =
    "const void* vqc_Converter::execute( const ebs_String& commandA, const void* argPtrA )";
const char kTemplateIdCommand[] = "get template id";
const char kModeCommand[] = "set pretemplate mode";

void converterWrite(esm_OutStream& outA, const char* labelA, const auto& valueA) {
  evc_writeField(outA, vfr_paddedLabel(labelA, 29).c_str(), valueA);
}

// |moduleA| run on |carrierA|: its in with the carrier, then the carrier
// replaced by its out.
void converterRunLandmarks(const ebs_ObjectRef& lmRefA, epi_CommonDCR& carrierA) {
  // An empty reference means no landmark step, and the carrier stays as it is.
  if (lmRefA.empty()) return;
  const auto& moduleL = dynamic_cast<const epi_Module&>(lmRefA.object(epi_Module::staticClassId()));
  moduleL.in(carrierA);
  carrierA = moduleL.out();
}

}  // namespace

const ebs_ClassId& vqc_Converter::staticClassId() { return vqc_classIdArr[0x001]; }

ebs_Object& vqc_Converter::operator=(const ebs_Object& objectA) {
  const vqc_Converter& sourceL = ebs_assignable<vqc_Converter>(
      objectA, "ebs_Object& vqc_Converter::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  // The scratch vector vecE is left out, because makeCode passes it to the creator before the
  // quantizer reads it.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  lmRefE = sourceL.lmRefE;
  fvcRefE = sourceL.fvcRefE;
  qtzRefE = sourceL.qtzRefE;
  cueFormatIdE = sourceL.cueFormatIdE;
  normRelatorRefE = sourceL.normRelatorRefE;
  setConfidenceE = sourceL.setConfidenceE;
  preCueModeE = sourceL.preCueModeE;
  preCueCreatorRefE = sourceL.preCueCreatorRefE;
  return *this;
}

bool vqc_Converter::operator==(const ebs_Object& objectA) const {
  // Modes, references and format id are not compared; two converters of this class are equal
  // whatever their settings.
  return objectA.classId().idE == staticClassId().idE;
}

epi_Module& vqc_Converter::operator=(const epi_Module& moduleA) {
  operator=(static_cast<const ebs_Object&>(moduleA));
  return *this;
}

esm_OutStream& vqc_Converter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), kConverterVersion, true);
  // The order is part of the stored form and must match read. The confidence switch stands before
  // the pre cue fields although it belongs to the later version.
  converterWrite(outA, "lm ref =", lmRefE);
  converterWrite(outA, "feature vector creator ref =", fvcRefE);
  converterWrite(outA, "qtz ref =", qtzRefE);
  converterWrite(outA, "cue format id =", cueFormatIdE);
  converterWrite(outA, "norm relator ref =", normRelatorRefE);
  converterWrite(outA, "set confidence =", setConfidenceE);
  converterWrite(outA, "pre cue mode =", preCueModeE);
  converterWrite(outA, "pre cue creator =", preCueCreatorRefE);
  return outA;
}

esm_InStream& vqc_Converter::read(esm_InStream& inA) {
  // Starts as a copy of this object, so fields missing from an older version keep their current
  // values and not the defaults. A 1.01 stream leaves setConfidenceE alone; a 1.00 stream leaves
  // the pre cue mode and creator alone too. Working on a copy also keeps this object intact if
  // reading throws.
  vqc_Converter readL(*this);
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), kConverterVersion, true);
  evc_readField(inA, "lm ref =", readL.lmRefE);
  evc_readField(inA, "feature vector creator ref =", readL.fvcRefE);
  evc_readField(inA, "qtz ref =", readL.qtzRefE);
  evc_readField(inA, "cue format id =", readL.cueFormatIdE);
  evc_readField(inA, "norm relator ref =", readL.normRelatorRefE);
  // Tested before the 101 fields because that is the order in the stream; swapping the two tests
  // would break 1.02 data.
  if (versionL >= 102) evc_readField(inA, "set confidence =", readL.setConfidenceE);
  if (versionL >= 101) {
    evc_readField(inA, "pre cue mode =", readL.preCueModeE);
    evc_readField(inA, "pre cue creator =", readL.preCueCreatorRefE);
  }
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

bool vqc_Converter::canExecute(const ebs_String& commandA) const {
  return commandA == kTemplateIdCommand || commandA == kModeCommand;
}

void* vqc_Converter::execute(const ebs_String& commandA, void* argPtrA) {
  // Hands out the address of the member itself, so the pointer is good only while this converter
  // lives and shows later changes of the id.
  if (commandA == kTemplateIdCommand) return &cueFormatIdE;
  if (!(commandA == kModeCommand)) return epi_Module::execute(commandA, argPtrA);
  // No text is taken as an empty one (and fails as an unknown mode).
  const char* textL = argPtrA != nullptr ? static_cast<const char*>(argPtrA) : "";
  std::string modeL;
  // At most seven characters are taken, the length of "restore", and case is ignored. "RESTORED"
  // therefore becomes "restore" and is accepted, while "Offline" becomes "offline", matches no
  // mode and is refused.
  for (int32 i = 0; i < 7 && textL[i] != '\0'; ++i) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char can
    // hold.
    modeL += static_cast<char>(std::tolower(static_cast<unsigned char>(textL[i])));
  }
  if (modeL == "off") {
    preCueModeE = modeOff;
  } else if (modeL == "in") {
    preCueModeE = modeIn;
  } else if (modeL == "restore") {
    preCueModeE = modeRestore;
  } else if (modeL == "out") {
    // A creator that was configured or read earlier is kept; the built-in settings apply only when
    // there is none.
    if (preCueCreatorRefE.empty()) {
      vpt_SclPreCueCreator creatorL;
      creatorL.refGraphE.assign(vpt_calibratedMasterGraph());
      creatorL.refDistanceE = 60.0f;
      creatorL.refCenterE = ets_Float3DVec(0.0f, -24.0f, 12.0f);
      creatorL.refWidthE = 200.0f;
      creatorL.refHeightE = 240.0f;
      creatorL.sclThrE = 1.2f;
      preCueCreatorRefE.assign(creatorL);
    }
    // Set after the creator is in place, so an exception while building it leaves the old mode.
    preCueModeE = modeOut;
  } else {
    throw ert_Error("%s:\ncommand = %s\nInvalid argument (%s), \"in\"|\"out\"|\"off\" expected.",
                    kConverterExecuteSignature, commandA.cStr(), textL);
  }
  return nullptr;
}

void vqc_Converter::inProcess() const {
  const bool graphL = dcrE.isId(epi_MAIN_SPATIAL_GRAPH);
  const bool imageL = dcrE.isId(epi_MAIN_BYTE_IMAGE);
  const bool preCueL = dcrE.isId(epi_PRE_CUE);
  const bool directModeL = preCueModeE == modeOff || preCueModeE == modeOut;
  // Modes in and restore demand a pre-cue. Modes off and out fall back to one only when the
  // carrier has neither image nor graph. With mode off, a pre-cue and an image but no graph, both
  // conditions fail and the error below is thrown.
  const bool fromPreCueL = preCueModeE == modeIn || preCueModeE == modeRestore ||
                           (directModeL && preCueL && !imageL && !graphL);
  if (!fromPreCueL && !(directModeL && imageL && graphL)) {
    throw ert_Error("%s:\ndata carrier contains no useful information for this module",
                    kConverterProcessSignature);
  }
  // Declared outside the branch because sourceL may point to it until the end. Unpacked items stay
  // here, so the carrier does not gain an image or graph unless mode restore copies them over.
  epi_CommonDCR tempL;
  epi_CommonDCR* sourceL = &dcrE;
  if (fromPreCueL) {
    // Reached without a pre-cue only in modes in and restore; the fallback of the direct modes
    // already requires one.
    if (!preCueL) throw ert_Error("%s:\npretemplate expected", kConverterProcessSignature);
    const ebs_Object& itemL = dcrE.get(epi_PRE_CUE);
    const auto* preCueObjL = itemL.classId().isDerivedFrom(evc_PreCue::staticClassId())
                                 ? dynamic_cast<const evc_PreCue*>(&itemL)
                                 : nullptr;
    // The item is otherwise used as a pre-template unchecked; another class
    // would be unpacked as one it is not.
    if (preCueObjL == nullptr) {
      throw ert_Error("%s:\npretemplate expected (the carrier holds a %s)", kConverterProcessSignature,
                      itemL.classId().nameE);
    }
    eim_ByteImage greyL;
    preCueObjL->getByteImage(greyL);
    tempL.set(epi_MAIN_BYTE_IMAGE, greyL);
    if (preCueObjL->hasUVByteImage()) {
      eim_UVByteImage uvL;
      preCueObjL->getUVByteImage(uvL);
      tempL.set(epi_MAIN_UV_IMAGE, uvL);
    }
    egp_SpatialGraph pgL;
    preCueObjL->getGraph(pgL);
    tempL.set(epi_MAIN_SPATIAL_GRAPH, pgL);
    // A pre-cue with this converter's own format id keeps its stored graph; one with a different
    // id has its landmarks computed again.
    if (preCueObjL->id() != cueFormatIdE) converterRunLandmarks(lmRefE, tempL);
    sourceL = &tempL;
  } else {
    // Here the landmark module's output replaces the module's own carrier, so whatever it changed
    // stays there after this call.
    converterRunLandmarks(lmRefE, dcrE);
  }
  // The items are otherwise taken as a grey and a colour image unchecked;
  // another class is refused with the conversion error.
  const eim_ByteImage greyL(ebs_assignable<eim_ByteImage>(sourceL->image(epi_MAIN_BYTE_IMAGE),
                                                          "void vqc_Converter::inProcess() const: "));
  const bool hasUVL = sourceL->isId(epi_MAIN_UV_IMAGE);
  eim_UVByteImage uvL;
  if (hasUVL) {
    uvL = ebs_assignable<eim_UVByteImage>(sourceL->get(epi_MAIN_UV_IMAGE), "void vqc_Converter::inProcess() const: ");
  }
  // Taken after the landmark step, so it is the graph that step produced, if it ran.
  const egp_SpatialGraph faceGraphL(sourceL->spatialGraph(epi_MAIN_SPATIAL_GRAPH));

  // Puts the unpacked items into the carrier and removes the pre-cue and visual cue, which leaves
  // the raw inputs for a later pass.
  if (preCueModeE == modeRestore) {
    dcrE.set(epi_MAIN_BYTE_IMAGE, greyL);
    if (hasUVL) dcrE.set(epi_MAIN_UV_IMAGE, uvL);
    dcrE.set(epi_MAIN_SPATIAL_GRAPH, faceGraphL);
    dcrE.remove(epi_MAIN_VISUAL_CUE);
    dcrE.remove(epi_PRE_CUE);
    return;
  }
  if (preCueModeE == modeOut) {
    dcrE.remove(epi_MAIN_VISUAL_CUE);
    // execute supplies a creator when it selects this mode, but a mode that came from a stream or
    // was set directly may arrive without one.
    if (preCueCreatorRefE.empty()) throw ert_Error("%s:\npre cue creator missing", kConverterProcessSignature);
    const auto& creatorL = dynamic_cast<const evc_PreCueCreator&>(
        preCueCreatorRefE.object(evc_PreCueCreator::staticClassId()));
    // The carrier creates the item in the class the creator asks for, and createPreCue then fills
    // it in place through the reference.
    auto& itemL = dynamic_cast<evc_PreCue&>(dcrE.set(epi_PRE_CUE, creatorL.preCueClassId()));
    if (hasUVL) {
      // Grey and colour data are joined in one image object so that a single argument carries both
      // to the creator.
      eim_SegmLCByteImage colourL(greyL);
      colourL.uvImage() = uvL;
      creatorL.createPreCue(colourL, faceGraphL, cueFormatIdE, itemL);
    } else {
      creatorL.createPreCue(greyL, faceGraphL, cueFormatIdE, itemL);
    }
    return;
  }
  // Modes off and in end here; restore and out have returned above.
  makeCode(greyL, faceGraphL);
}

void vqc_Converter::makeCode(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA) const {
  // An empty reference and an object of the wrong class both give null, and so the same message.
  // The quantizer below is handled in the same way.
  const vfr_FeatureVectorCreator* creatorL =
      !fvcRefE.empty() && fvcRefE.ptrE->classId().isDerivedFrom(vfr_FeatureVectorCreator::staticClassId())
          ? dynamic_cast<const vfr_FeatureVectorCreator*>(fvcRefE.ptrE.get())
          : nullptr;
  if (creatorL == nullptr) throw ert_Error("%s:\nwrong or missing feature vector creator", kConverterProcessSignature);
  const vqc_Quantizer* quantizerL =
      !qtzRefE.empty() && qtzRefE.ptrE->classId().isDerivedFrom(vqc_Quantizer::staticClassId())
          ? dynamic_cast<const vqc_Quantizer*>(qtzRefE.ptrE.get())
          : nullptr;
  if (quantizerL == nullptr) throw ert_Error("%s:\nwrong or missing vector quantizer", kConverterProcessSignature);
  // The order matters: this call fills vecE, which the quantizer maps next. The confidence is held
  // back until the cue has been stored.
  const float confidenceL = creatorL->process(imageA, graphA, vecE);
  vqc_Cue cueL;
  quantizerL->map(vecE, cueL);
  cueL.formatIdE = cueFormatIdE;
  cueL.imageStampE = computeImageStamp(imageA, 32000);
  // Without a relator the raw value stays 1, giving an inverse norm of 1.
  float rawL = 1.0f;
  if (!normRelatorRefE.empty()) {
    const vqc_Relator* relatorL =
        normRelatorRefE.ptrE->classId().isDerivedFrom(vqc_Relator::staticClassId())
            ? dynamic_cast<const vqc_Relator*>(normRelatorRefE.ptrE.get())
            : nullptr;
    if (relatorL == nullptr) throw ert_Error("%s:\nnormRelatorRefE must be NULL or vqc_Relator", kConverterProcessSignature);
    // Comparing the cue with itself gives its squared norm in effect: a raw value of 4 yields 1 /
    // sqrt(4) = 0.5, and 4 * 0.5 * 0.5 brings the self-similarity to 1.
    rawL = relatorL->rawSim(cueL, cueL);
    // Written as a negated comparison so that NaN is caught along with zero, negative and tiny
    // values; the division and root below then stay finite.
    if (!(rawL > 9.9999997e-21f)) rawL = 1.0f;
  }
  cueL.invNormE = 1.0f / std::sqrt(rawL);
  // Happens only after the steps that can throw above, so a failed conversion leaves the pre-cue
  // in the carrier.
  dcrE.remove(epi_PRE_CUE);
  dcrE.set(epi_MAIN_VISUAL_CUE, cueL);
  // With the switch off, a confidence already in the carrier is left as it is.
  if (setConfidenceE) dcrE.set(epi_CONFIDENCE, ebs_FloatObj(confidenceL));
}
