/*
 * Translates the library's enumerations between their values and their stored forms. The tables
 * pair values with a main name and optional further spellings; one template searches them by
 * value, another by spelling, and the public functions supply the table and the error text. The
 * stream operators build on these: text streams carry the name, binary streams the bare number.
 * Since writing uses the main name, a value read from an alias is written back under its main
 * name.
 */
#include "tarsel_legacy/modules/processing/epi_types.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// A value, its name and up to two further spellings.
struct EpiTypesName {
  uint32 value;
  const char* name;
  // Slots not filled in a table are null, and the parser skips them.
  const char* aliases[2];
};

// Binary streams hold these numbers and text streams these names, so changing either breaks data
// already stored. To rename an entry, keep the old spelling as an alias, as 0xB015 does with its
// second spelling.
constexpr EpiTypesName epiTypesDcrIds[] = {
    {0xB000, "epi_UNUSED", {"Unused"}},
    {0xB001, "epi_MAIN_BYTE_IMAGE", {"MainImage", "MainByteImage"}},
    {0xB002, "epi_MAIN_UV_IMAGE", {}},
    {0xB003, "epi_MAIN_IMAGE_INFO", {"MainImageInfo"}},
    {0xB004, "epi_MAIN_ROI_MAP", {"MainROIMap"}},
    {0xB005, "epi_MAIN_SPATIAL_GRAPH", {"MainSpatialGraph"}},
    {0xB006, "epi_MAIN_PLAIN_GRAPH", {"MainPlainGraph"}},
    {0xB007, "epi_MAIN_POI_CLUSTER", {"MainPoiCluster"}},
    {0xB008, "epi_USER_DATA", {"UserData"}},
    {0xB009, "epi_USER1", {"User1"}},
    {0xB00A, "epi_USER2", {"User2"}},
    {0xB00B, "epi_USER3", {"User3"}},
    {0xB00C, "epi_MAIN_CUE", {"MainCue"}},
    {0xB00D, "epi_AUDIO_BUFFER", {"AudioBuffer"}},
    {0xB00E, "epi_IMAGE_TAG", {}},
    {0xB00F, "epi_MUG_SHOT", {}},
    {0xB010, "epi_MAIN_VISUAL_CUE", {}},
    {0xB011, "epi_IMAGE_ID", {}},
    {0xB012, "epi_CONFIDENCE", {}},
    {0xB013, "epi_ACQUISITION_TIME", {}},
    {0xB014, "epi_GRAPH_LIST", {}},
    {0xB015, "epi_POSE_INFO", {"epi_FACE_POSE_INFO"}},
    {0xB016, "epi_CLASS_INFO", {}},
    {0xB017, "epi_TRACK_ID", {}},
    {0xB018, "epi_PRE_CUE", {}},
    {0xB019, "epi_CLASS_TYPE", {}},
    {0xB01A, "epi_CLASS_VALUE", {}},
    {0xB01B, "epi_AGE", {}},
    {0xB200, "epi_TEMPORARY_TYPES", {}},
    {0xB201, "epi_TEMP_IMAGE", {"TempImage"}},
    {0xB202, "epi_ALPHA_MASK", {"AlphaMask"}},
    {0xB203, "epi_SEGM_IMAGE", {"SegmImage"}},
    {0xB204, "epi_TEMP_IMAGE_INFO", {"TempImageInfo"}},
    {0xB205, "epi_IMAGE_TRAFO_OBJ_LIST", {"ImageTrafoObjList"}},
    {0xB206, "epi_IMAGE_TRAFO_DCR_OBJ_LIST", {"ImageTrafoDCRObjList"}},
    {0xB207, "epi_SPATIAL_GRAPH_OBJ_LIST", {"SpatialGraphObjList"}},
    {0xB208, "epi_TEMP_SPATIAL_GRAPH", {"TempSpatialGraph"}},
    {0xB209, "epi_AUX1_PLAIN_GRAPH", {"Aux1PlainGraph"}},
    {0xB20A, "epi_AUX2_PLAIN_GRAPH", {"Aux2PlainGraph"}},
    {0xB20B, "epi_AUX1_SPATIAL_GRAPH", {"Aux1SpatialGraph"}},
    {0xB20C, "epi_AUX2_SPATIAL_GRAPH", {"Aux2SpatialGraph"}},
    {0xB20D, "epi_MAIN_JET_ARR", {"MainJetArr"}},
    {0xB20E, "epi_MAIN_COM_RESULT", {"MainComResult"}},
    {0xB20F, "epi_MODALITY_LIST", {"ModalityList"}},
    {0xB210, "epi_MAIN_ROI", {"MainRoi"}},
    {0xB211, "epi_TEMP_POI_CLUSTER", {"TempPoiCluster"}},
    {0xB212, "epi_MAIN_CONF_ARR", {"MainConfArr"}},
    {0xB213, "epi_TEMP_CONF_ARR", {"TempConfArr"}},
    {0xB214, "epi_MAIN_SIZE_ARR", {"MainSizeArr"}},
    {0xB215, "epi_TEMP_SIZE_ARR", {"TempSizeArr"}},
    {0xB216, "epi_MAIN_IMAGE_TRAFO_DCR", {"MainImageTrafoDcr"}},
    {0xB217, "epi_TEMP_ALT", {"TempAlt"}},
    {0xB218, "epi_SCALED_BYTE_IMAGE", {}},
    {0xB219, "epi_SCALED_SPATIAL_GRAPH", {}},
    {0xB21A, "epi_SCALED_POI_CLUSTER", {}},
    {0xB21B, "epi_SCALE_ALT", {}},
    {0xB21C, "epi_MAIN_CUE_TRAFO", {}},
    {0xB21D, "epi_MAIN_CUE_IMAGE", {}},
    {0xB21E, "epi_TOOLKIT_IMAGE", {}},
    {0xB21F, "epi_TOOLKIT_GRAPH", {}},
    {0xB220, "epi_TOOLKIT_BOUNDING_BOX", {}},
    {0xB221, "epi_GABOR_CUE_DATA", {}},
    {0xB222, "epi_MAIN_CUE_GRAPH", {}},
    {0xB223, "epi_PROPERTY_LIST", {}},
    {0xB224, "epi_DISP_COR_DATA", {}},
};

// Searched by value alone, through epi_name, so an alias added here would have no effect.
constexpr EpiTypesName epiTypesFlowTypes[] = {
    {1, "epi_DATA_SOURCE", {}},
    {2, "epi_DATA_SINK", {}},
    {3, "epi_DATA_PROCESS", {}},
    {4, "epi_DATA_CONTAINER", {}},
};

constexpr EpiTypesName epiTypesActionTypes[] = {
    {1, "epi_WAIVE", {"Waive"}},
    {2, "epi_ENFORCE", {"Enforce"}},
    {3, "epi_FALLBACK", {"Fallback"}},
};

constexpr EpiTypesName epiTypesListModes[] = {
    {1, "epi_SEQUENTIAL_PROCESSING", {"SequentialProcessing"}},
    {2, "epi_SELECT_HIGHEST_CONFIDENCE", {"SelectHighestConfidence"}},
    {3, "epi_SELECT_FIRST_APPROVAL", {"SelectFirstApproval"}},
    {4, "epi_SELECT_HIGHEST_CONFIDENCE_MEMORY_EFFICIENT",
     {"SelectHighestConfidenceMemoryEfficient"}},
};

constexpr EpiTypesName epiTypesPoseEstModes[] = {
    {1, "epi_LINEAR_RANSAC", {"LinearRansac"}},
};

// Searched by spelling alone, through epi_motionCorMode, which accepts both columns of names.
constexpr EpiTypesName epiTypesMotionCorModes[] = {
    {1, "epi_STD_MOMENTUM", {"StdMomentum"}},
    {2, "epi_FLX_MOMENTUM", {"FlxMomentum"}},
};

constexpr EpiTypesName epiTypesSectionTypes[] = {
    {1, "epi_SMOOTH_GRAPH_BOUNDING_BOX", {"SmoothGraphBoundingBox"}},
    {2, "epi_GRAPH_BOUNDING_BOX", {"GraphBoundingBox"}},
    {3, "epi_BOUNDING_BOX", {"BoundingBox"}},
    {4, "epi_WHOLE_IMAGE", {"WholeImage"}},
    {5, "epi_BOUNDING_POLYGON", {"BoundingPolygon"}},
    {6, "epi_POI_BOUNDING_BOX", {"PoiBoundingBox"}},
};

// Taking the table by array reference lets the compiler deduce its length, so entries can be added
// without a count to maintain. The result points to a string literal, which the caller must not
// free.
template <size_t N>
const char* epiTypesNameOf(const EpiTypesName (&tableA)[N], uint32 valueA, const char* messageA) {
  for (const EpiTypesName& entryL : tableA) {
    if (entryL.value == valueA) return entryL.name;
  }
  // The cast matches the %lu that each message passed in has to contain exactly once.
  throw ert_Error(messageA, static_cast<unsigned long>(valueA));
}

template <size_t N>
uint32 epiTypesParse(const EpiTypesName (&tableA)[N], const char* nameA, const char* messageA) {
  // Null becomes an empty string, because both strcmp and the %s of the message need a real
  // pointer.
  if (nameA == nullptr) nameA = "";
  // The main names of the whole table are tried before any alias, so a main name wins over an
  // equal alias in an earlier entry. "MainImage" finds nothing in this pass and gives 0xB001 in
  // the next one. Case matters, so "mainimage" ends in the error.
  for (const EpiTypesName& entryL : tableA) {
    if (std::strcmp(entryL.name, nameA) == 0) return entryL.value;
  }
  for (const EpiTypesName& entryL : tableA) {
    for (const char* aliasL : entryL.aliases) {
      if (aliasL != nullptr && std::strcmp(aliasL, nameA) == 0) return entryL.value;
    }
  }
  throw ert_Error(messageA, nameA);
}

// Text: the name; binary: the value.
esm_OutStream& epiTypesWrite(esm_OutStream& outA, uint32 valueA, const char* nameA) {
  // The name is used in text mode only; the operators below pass null for binary streams.
  if (outA.ascii()) {
    // No separator is added. The reader takes a word up to white space, so the caller has to write
    // some before the next item.
    outA.write(nameA);
  } else {
    outA.write(valueA);
  }
  return outA;
}

// Text: one word through |parseA|; binary: the value.
template <class Type, class Parse>
esm_InStream& epiTypesRead(esm_InStream& inA, Type& valueA, Parse parseA) {
  if (inA.ascii()) {
    // Blanks and comments in front of the word have to go first, or readUntil would stop at the
    // leading white space with an empty word.
    inA.skip(esm_whiteSpace, esm_commentStart);
    // The spellings in the tables are far shorter than this buffer, whose size is passed on as the
    // limit.
    char wordL[256] = {};
    inA.readUntil(wordL, static_cast<int32>(sizeof(wordL)), esm_whiteSpace);
    // An unknown word makes the parser throw before the assignment, so the caller's value stays as
    // it was.
    valueA = parseA(wordL);
  } else {
    // Goes through a uint32, the type epiTypesWrite stores, so the stored width does not hang on
    // how the compiler represents the enumeration.
    uint32 rawL = 0;
    inA.read(rawL);
    valueA = static_cast<Type>(rawL);
  }
  return inA;
}

}  // namespace

// The overloads are told apart by the enumeration type alone; a plain integer has to be cast to
// the right one first, since the same number means different things in different tables: 1 is
// epi_DATA_SOURCE here and epi_WAIVE for an action type.
const char* epi_name(epi_DataFlowType dataFlowTypeA) {
  return epiTypesNameOf(epiTypesFlowTypes, dataFlowTypeA,
                        "const char* epi_name( epi_DataFlowType dataFlowTypeA ): unhandled type "
                        "value '%lu'");
}

const char* epi_name(epi_ActionType actionTypeA) {
  return epiTypesNameOf(epiTypesActionTypes, actionTypeA,
                        "const char* epi_name( epi_ActionType actionTypeA ): unhandled type value "
                        "'%lu'");
}

// An id outside the table throws from here. Code that builds an error text with this name, as
// epi_SpcGrpCnv::inProcess does, then reports the unhandled value instead of its own message.
const char* epi_name(epi_DCRID dcrIdA) {
  return epiTypesNameOf(epiTypesDcrIds, dcrIdA,
                        "const char* epi_name( epi_DCRID dcrIdA ): unhandled type value '%lu'");
}

const char* epi_name(epi_ModuleListMode moduleListModeA) {
  return epiTypesNameOf(epiTypesListModes, moduleListModeA,
                        "const char* epi_name( epi_ModuleListMode moduleListModeA ): unhandled "
                        "type value '%lu'");
}

const char* epi_name(epi_PoseEstMode poseEstModeA) {
  return epiTypesNameOf(epiTypesPoseEstModes, poseEstModeA,
                        "const char* epi_name( epi_PoseEstMode poseEstModeA ): unhandled type "
                        "value '%lu'");
}

const char* epi_name(epi_ImageSectionType imageSectionTypeA) {
  return epiTypesNameOf(epiTypesSectionTypes, imageSectionTypeA,
                        "const char* epi_name( epi_ImageSectionType imageSectionTypeA ): "
                        "unhandled type value '%lu'");
}

// The cast back is valid because the parser returns only values that stand in the table; a failed
// search leaves by ert_Error, never by a special value.
epi_ActionType epi_actionType(const char* nameA) {
  return static_cast<epi_ActionType>(epiTypesParse(
      epiTypesActionTypes, nameA,
      "epi_ActionType epi_actionType( const char* nameA ): could not parse '%s'"));
}

// "epi_POSE_INFO" and "epi_FACE_POSE_INFO" both give 0xB015, for which epi_name returns the first.
epi_DCRID epi_dcrId(const char* nameA) {
  return static_cast<epi_DCRID>(epiTypesParse(
      epiTypesDcrIds, nameA, "epi_DCRID epi_dcrId( const char* nameA ): could not parse '%s'"));
}

epi_ModuleListMode epi_moduleListMode(const char* nameA) {
  return static_cast<epi_ModuleListMode>(epiTypesParse(
      epiTypesListModes, nameA,
      "epi_ModuleListMode epi_moduleListMode( const char* nameA ): could not parse '%s'"));
}

epi_MotionCorMode epi_motionCorMode(const char* nameA) {
  return static_cast<epi_MotionCorMode>(epiTypesParse(
      epiTypesMotionCorModes, nameA,
      "epi_MotionCorMode epi_motionCorMode( const char* nameA ): could not parse '%s'"));
}

epi_PoseEstMode epi_poseEstMode(const char* nameA) {
  return static_cast<epi_PoseEstMode>(epiTypesParse(
      epiTypesPoseEstModes, nameA,
      "epi_PoseEstMode epi_poseEstMode( const char* nameA ): could not parse '%s'"));
}

epi_ImageSectionType epi_imageSectionType(const char* nameA) {
  return static_cast<epi_ImageSectionType>(epiTypesParse(
      epiTypesSectionTypes, nameA,
      "epi_ImageSectionType epi_imageSectionType( const char* nameA ): could not parse '%s'"));
}

// The name is looked up for text streams only. In binary mode a value without a table entry is
// therefore written as its number, while in text mode epi_name throws before anything is written.
esm_OutStream& operator<<(esm_OutStream& outA, epi_ActionType valueA) {
  return epiTypesWrite(outA, valueA, outA.ascii() ? epi_name(valueA) : nullptr);
}
esm_OutStream& operator<<(esm_OutStream& outA, epi_DCRID valueA) {
  return epiTypesWrite(outA, valueA, outA.ascii() ? epi_name(valueA) : nullptr);
}
esm_OutStream& operator<<(esm_OutStream& outA, epi_ModuleListMode valueA) {
  return epiTypesWrite(outA, valueA, outA.ascii() ? epi_name(valueA) : nullptr);
}
esm_OutStream& operator<<(esm_OutStream& outA, epi_PoseEstMode valueA) {
  return epiTypesWrite(outA, valueA, outA.ascii() ? epi_name(valueA) : nullptr);
}
esm_OutStream& operator<<(esm_OutStream& outA, epi_ImageSectionType valueA) {
  return epiTypesWrite(outA, valueA, outA.ascii() ? epi_name(valueA) : nullptr);
}

// Text input may use either spelling: "Waive" and "epi_WAIVE" both give 1. Binary input is the
// number itself, with no table search.
esm_InStream& operator>>(esm_InStream& inA, epi_ActionType& valueA) {
  return epiTypesRead(inA, valueA, epi_actionType);
}
esm_InStream& operator>>(esm_InStream& inA, epi_DCRID& valueA) {
  // The cast names the const char* signature, so that the template gets one definite function even
  // where epi_dcrId is overloaded.
  return epiTypesRead(inA, valueA, static_cast<epi_DCRID (*)(const char*)>(epi_dcrId));
}
esm_InStream& operator>>(esm_InStream& inA, epi_ModuleListMode& valueA) {
  return epiTypesRead(inA, valueA, epi_moduleListMode);
}
esm_InStream& operator>>(esm_InStream& inA, epi_PoseEstMode& valueA) {
  return epiTypesRead(inA, valueA, epi_poseEstMode);
}
// In text "StdMomentum" and "epi_STD_MOMENTUM" both give 1; a binary stream has to hold that 1 as
// a uint32.
esm_InStream& operator>>(esm_InStream& inA, epi_MotionCorMode& valueA) {
  return epiTypesRead(inA, valueA, epi_motionCorMode);
}
esm_InStream& operator>>(esm_InStream& inA, epi_ImageSectionType& valueA) {
  return epiTypesRead(inA, valueA, epi_imageSectionType);
}
