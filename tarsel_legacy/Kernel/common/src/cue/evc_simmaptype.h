// How a raw compact correlation r becomes a similarity, given the mean
// fermi center C0 and factor F0 of the two cues.
#ifndef TARSEL_CUE_EVC_SIMMAPTYPE_H_
#define TARSEL_CUE_EVC_SIMMAPTYPE_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

enum evc_SimMapType : uint32 {
  // (r + 1) / 2
  evc_SM_RAW_SIM = 0,
  // evc_sigmoid( F0 · (r - C0) )
  evc_SM_STD_FERMI_SIM = 1,
  // 0.9 · evc_sigmoid( F0 · (r - C0) ) + 0.05 · (r + 1)
  evc_SM_SOFT_FERMI_SIM = 2,
};

// The enumerator's name; other values throw.
const char* evc_name(evc_SimMapType typeA);
// The value of an exact name; anything else throws.
evc_SimMapType evc_simMapType(const char* nameA);
// The mapping of the table; 0 for other values (unclamped).
float evc_mapSim(evc_SimMapType typeA, float rawA, float centerA, float factorA);

#endif  // TARSEL_CUE_EVC_SIMMAPTYPE_H_
