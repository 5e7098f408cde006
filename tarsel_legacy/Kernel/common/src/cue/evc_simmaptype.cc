/*
 * Translates similarity map types to and from their names and applies the chosen map to a raw
 * correlation; both name lookups share one table.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_simmaptype.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Indexed by enumerator value, so the order here must follow the enum.
constexpr const char* simMapTypeNames[] = {"evc_SM_RAW_SIM", "evc_SM_STD_FERMI_SIM",
                                           "evc_SM_SOFT_FERMI_SIM"};

}  // namespace

const char* evc_name(evc_SimMapType typeA) {
  if (static_cast<uint32>(typeA) > 2) {
    throw ert_Error("const char* evc_name( evc_SimMapType typeA ): unhandled type value '%u'",
                    static_cast<uint32>(typeA));
  }
  return simMapTypeNames[typeA];
}

evc_SimMapType evc_simMapType(const char* nameA) {
  for (uint32 i = 0; i < 3; ++i) {
    // The null test must come first, as strcmp may not be given null; a null name matches nothing
    // and reaches the throw.
    if (nameA != nullptr && std::strcmp(nameA, simMapTypeNames[i]) == 0) {
      return static_cast<evc_SimMapType>(i);
    }
  }
  throw ert_Error("evc_SimMapType evc_simMapType( const char* nameA ): could not parse '%s'",
                  nameA != nullptr ? nameA : "");
}

float evc_mapSim(evc_SimMapType typeA, float rawA, float centerA, float factorA) {
  switch (typeA) {
    case evc_SM_RAW_SIM:
      return (rawA + 1.0f) * 0.5f;
    case evc_SM_STD_FERMI_SIM:
      return evc_sigmoid(factorA * (rawA - centerA));
    case evc_SM_SOFT_FERMI_SIM:
      // At rawA = 1 the linear part adds 0.1, so a saturated sigmoid of 0.99999 gives 0.999991.
      return 0.9f * evc_sigmoid(factorA * (rawA - centerA)) + 0.05f * (rawA + 1.0f);
  }
  return 0.0f;
}
