// The vocabulary of the processing modules: the carrier ids with their
// names and the spellings accepted in model files, and the library's small
// enumerations with their names and stream forms. Parsers compare exactly
// (case matters), names first, then the further spellings; text streams
// hold the name, binary streams the value in 4 bytes.
#ifndef TARSEL_PROCESSING_EPI_TYPES_H_
#define TARSEL_PROCESSING_EPI_TYPES_H_

#include "tarsel_legacy/Kernel/common/src/epi_dcrid.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

// Gives carrier items and processing options fixed 32-bit numbers and declares the functions that
// turn them into text and back. Carrier ids fall into two blocks, 0xB000 to 0xB01B and, starting
// at epi_TEMPORARY_TYPES, 0xB200 to 0xB224. Since the binary form is the raw number, renumbering
// an enumerator changes the meaning of data already stored. The set of functions differs by
// enumeration: epi_DataFlowType has a name but no parser or stream operator, while
// epi_MotionCorMode can be parsed and read but has no name function or output operator here.
enum epi_DCRID : uint32 {
  epi_UNUSED = 0xB000,
  epi_MAIN_BYTE_IMAGE = 0xB001,
  epi_MAIN_UV_IMAGE = 0xB002,
  epi_MAIN_IMAGE_INFO = 0xB003,
  epi_MAIN_ROI_MAP = 0xB004,
  epi_MAIN_SPATIAL_GRAPH = 0xB005,
  epi_MAIN_PLAIN_GRAPH = 0xB006,
  epi_MAIN_POI_CLUSTER = 0xB007,
  epi_USER_DATA = 0xB008,
  epi_USER1 = 0xB009,
  epi_USER2 = 0xB00A,
  epi_USER3 = 0xB00B,
  epi_MAIN_CUE = 0xB00C,
  epi_AUDIO_BUFFER = 0xB00D,
  epi_IMAGE_TAG = 0xB00E,
  epi_MUG_SHOT = 0xB00F,
  epi_MAIN_VISUAL_CUE = 0xB010,
  epi_IMAGE_ID = 0xB011,
  epi_CONFIDENCE = 0xB012,
  epi_ACQUISITION_TIME = 0xB013,
  epi_GRAPH_LIST = 0xB014,
  epi_POSE_INFO = 0xB015,
  epi_CLASS_INFO = 0xB016,
  epi_TRACK_ID = 0xB017,
  epi_PRE_CUE = 0xB018,
  epi_CLASS_TYPE = 0xB019,
  epi_CLASS_VALUE = 0xB01A,
  epi_AGE = 0xB01B,
  epi_TEMPORARY_TYPES = 0xB200,
  epi_TEMP_IMAGE = 0xB201,
  epi_ALPHA_MASK = 0xB202,
  epi_SEGM_IMAGE = 0xB203,
  epi_TEMP_IMAGE_INFO = 0xB204,
  epi_IMAGE_TRAFO_OBJ_LIST = 0xB205,
  epi_IMAGE_TRAFO_DCR_OBJ_LIST = 0xB206,
  epi_SPATIAL_GRAPH_OBJ_LIST = 0xB207,
  epi_TEMP_SPATIAL_GRAPH = 0xB208,
  epi_AUX1_PLAIN_GRAPH = 0xB209,
  epi_AUX2_PLAIN_GRAPH = 0xB20A,
  epi_AUX1_SPATIAL_GRAPH = 0xB20B,
  epi_AUX2_SPATIAL_GRAPH = 0xB20C,
  epi_MAIN_JET_ARR = 0xB20D,
  epi_MAIN_COM_RESULT = 0xB20E,
  epi_MODALITY_LIST = 0xB20F,
  epi_MAIN_ROI = 0xB210,
  epi_TEMP_POI_CLUSTER = 0xB211,
  epi_MAIN_CONF_ARR = 0xB212,
  epi_TEMP_CONF_ARR = 0xB213,
  epi_MAIN_SIZE_ARR = 0xB214,
  epi_TEMP_SIZE_ARR = 0xB215,
  epi_MAIN_IMAGE_TRAFO_DCR = 0xB216,
  epi_TEMP_ALT = 0xB217,
  epi_SCALED_BYTE_IMAGE = 0xB218,
  epi_SCALED_SPATIAL_GRAPH = 0xB219,
  epi_SCALED_POI_CLUSTER = 0xB21A,
  epi_SCALE_ALT = 0xB21B,
  epi_MAIN_CUE_TRAFO = 0xB21C,
  epi_MAIN_CUE_IMAGE = 0xB21D,
  epi_TOOLKIT_IMAGE = 0xB21E,
  epi_TOOLKIT_GRAPH = 0xB21F,
  epi_TOOLKIT_BOUNDING_BOX = 0xB220,
  epi_GABOR_CUE_DATA = 0xB221,
  epi_MAIN_CUE_GRAPH = 0xB222,
  epi_PROPERTY_LIST = 0xB223,
  epi_DISP_COR_DATA = 0xB224,
};

// Numbering starts at 1, so a zeroed variable matches no enumerator and meets the unknown-value
// error of epi_name.
enum epi_DataFlowType : uint32 {
  epi_DATA_SOURCE = 1,
  epi_DATA_SINK = 2,
  epi_DATA_PROCESS = 3,
  epi_DATA_CONTAINER = 4,
};

enum epi_ActionType : uint32 { epi_WAIVE = 1, epi_ENFORCE = 2, epi_FALLBACK = 3 };

enum epi_ModuleListMode : uint32 {
  epi_SEQUENTIAL_PROCESSING = 1,
  epi_SELECT_HIGHEST_CONFIDENCE = 2,
  epi_SELECT_FIRST_APPROVAL = 3,
  epi_SELECT_HIGHEST_CONFIDENCE_MEMORY_EFFICIENT = 4,
};

enum epi_PoseEstMode : uint32 { epi_LINEAR_RANSAC = 1 };

enum epi_MotionCorMode : uint32 { epi_STD_MOMENTUM = 1, epi_FLX_MOMENTUM = 2 };

// The numbers are labels, not an order of size: the whole image is 4, between the bounding box (3)
// and the polygon (5). Being unscoped, these names share one scope with the carrier ids and the
// other enumerations, so a new enumerator must differ from all of them.
enum epi_ImageSectionType : uint32 {
  epi_SMOOTH_GRAPH_BOUNDING_BOX = 1,
  epi_GRAPH_BOUNDING_BOX = 2,
  epi_BOUNDING_BOX = 3,
  epi_WHOLE_IMAGE = 4,
  epi_BOUNDING_POLYGON = 5,
  epi_POI_BOUNDING_BOX = 6,
};

// The names; an unknown value throws "unhandled type value".
const char* epi_name(epi_DataFlowType dataFlowTypeA);
// The argument's enum type picks the overload. A plain integer does not convert to an enum, so a
// raw number such as 0xB001 must be cast to epi_DCRID first.
const char* epi_name(epi_ActionType actionTypeA);
const char* epi_name(epi_DCRID dcrIdA);
const char* epi_name(epi_ModuleListMode moduleListModeA);
const char* epi_name(epi_PoseEstMode poseEstModeA);
const char* epi_name(epi_ImageSectionType imageSectionTypeA);

// The parsers; a text that is no name throws "could not parse".
epi_ActionType epi_actionType(const char* nameA);
// The parsers take the same argument and differ in their result, which C++ cannot overload on;
// hence a separate function name for each enumeration.
epi_DCRID epi_dcrId(const char* nameA);
epi_ModuleListMode epi_moduleListMode(const char* nameA);
epi_MotionCorMode epi_motionCorMode(const char* nameA);
epi_PoseEstMode epi_poseEstMode(const char* nameA);
epi_ImageSectionType epi_imageSectionType(const char* nameA);

// An unscoped enum converts to an integer without a cast, so a type lacking its own operator here
// is open to any stream operator that takes a number, and its text form would then not be the
// name.
esm_OutStream& operator<<(esm_OutStream& outA, epi_ActionType valueA);
esm_OutStream& operator<<(esm_OutStream& outA, epi_DCRID valueA);
esm_OutStream& operator<<(esm_OutStream& outA, epi_ModuleListMode valueA);
esm_OutStream& operator<<(esm_OutStream& outA, epi_PoseEstMode valueA);
esm_OutStream& operator<<(esm_OutStream& outA, epi_ImageSectionType valueA);
esm_InStream& operator>>(esm_InStream& inA, epi_ActionType& valueA);
esm_InStream& operator>>(esm_InStream& inA, epi_DCRID& valueA);
esm_InStream& operator>>(esm_InStream& inA, epi_ModuleListMode& valueA);
esm_InStream& operator>>(esm_InStream& inA, epi_PoseEstMode& valueA);
esm_InStream& operator>>(esm_InStream& inA, epi_MotionCorMode& valueA);
esm_InStream& operator>>(esm_InStream& inA, epi_ImageSectionType& valueA);

#endif  // TARSEL_PROCESSING_EPI_TYPES_H_
