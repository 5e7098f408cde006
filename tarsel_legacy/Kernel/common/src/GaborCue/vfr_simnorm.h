// Two small enumerations of the recognition modules with their names and
// stream forms: how node similarities are combined, and how the parts of
// complex jet vectors are laid out. Text streams hold the name, binary
// streams the 32-bit value.
#ifndef TARSEL_GABORCUE_VFR_SIMNORM_H_
#define TARSEL_GABORCUE_VFR_SIMNORM_H_

#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

enum vfr_SimNorm : uint32 { vfr_SIM_NORM_MAX = 0, vfr_SIM_NORM_AVG = 1, vfr_SIM_NORM_RMS = 2 };
// The statistic that combines the member similarities of a group.
enum vfr_GroupSimType : int32 {
  vfr_GS_AVG = 0,
  vfr_GS_RMS = 1,
  vfr_GS_RMC = 2,
  vfr_GS_MAX = 3,
  vfr_GS_MED = 4,
};
enum vfr_CmplVecDataType : uint32 {
  vfr_ABS_ONLY = 0,
  vfr_PHS_ONLY = 1,
  vfr_ABS_PHS_CONCAT = 2,
  vfr_ABS_PHS_INTERL = 3,
};

// The enumerator's name; other values throw.
const char* vfr_name(vfr_SimNorm simNormA);
const char* vfr_name(vfr_CmplVecDataType cmplVecDataTypeA);
const char* vfr_name(vfr_GroupSimType typeA);
// The value of an exact name; anything else throws.
vfr_SimNorm vfr_simNorm(const char* nameA);
vfr_CmplVecDataType vfr_cmplVecDataType(const char* nameA);
vfr_GroupSimType vfr_groupSimType(const char* nameA);

void vfr_write(esm_OutStream& outA, vfr_SimNorm valueA);
void vfr_write(esm_OutStream& outA, vfr_CmplVecDataType valueA);
// Text: the name (a value without one throws); binary: the int32.
void vfr_write(esm_OutStream& outA, vfr_GroupSimType valueA);
// Text: one word parsed by its name; binary: 4 bytes, checked.
void vfr_read(esm_InStream& inA, vfr_SimNorm& valueA);
void vfr_read(esm_InStream& inA, vfr_CmplVecDataType& valueA);
// Text: one word parsed by its name; binary: the int32 as it stands.
void vfr_read(esm_InStream& inA, vfr_GroupSimType& valueA);

#endif  // TARSEL_GABORCUE_VFR_SIMNORM_H_
