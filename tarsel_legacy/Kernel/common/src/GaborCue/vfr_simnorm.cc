/*
 * Translates three enumerations to and from their names and moves them through streams. Each name
 * table is indexed by the enumerator's value, so one table serves both directions: vfr_name()
 * indexes it and the parsers search it. Text streams use the names both ways, so an unknown word
 * or value throws.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/vfr_simnorm.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// In all three tables the order must follow the enumerator values. A new enumerator also needs the
// limit in its vfr_name() raised.
constexpr const char* simNormNames[] = {"vfr_SIM_NORM_MAX", "vfr_SIM_NORM_AVG",
                                        "vfr_SIM_NORM_RMS"};
constexpr const char* cmplVecDataTypeNames[] = {"vfr_ABS_ONLY", "vfr_PHS_ONLY",
                                                "vfr_ABS_PHS_CONCAT", "vfr_ABS_PHS_INTERL"};
constexpr const char* groupSimTypeNames[] = {"vfr_GS_AVG", "vfr_GS_RMS", "vfr_GS_RMC",
                                             "vfr_GS_MAX", "vfr_GS_MED"};

// The index of |nameA| among |namesA|; -1 when it is none of them.
template <size_t N>
int32 simNormFind(const char* const (&namesA)[N], const char* nameA) {
  for (size_t i = 0; i < N; ++i) {
    // The match is exact, including case and the vfr_ prefix. A null name matches nothing and ends
    // in -1.
    if (nameA != nullptr && std::strcmp(nameA, namesA[i]) == 0) return static_cast<int32>(i);
  }
  return -1;
}

// One blank-delimited word of a text stream.
void simNormWord(esm_InStream& inA, char (&wordA)[64]) {
  inA.skip(" \t\r\n", "#");
  // The longest name in the tables has 18 characters, so 64 leave ample room.
  inA.readUntil(wordA, sizeof(wordA), " \t\r\n");
}

// Text: the enumerator's name; binary: its value as a |Raw|.
template <class Raw, class Enum>
void simNormWrite(esm_OutStream& outA, Enum valueA) {
  if (outA.ascii()) {
    // A value without a name throws here, before any text is written.
    outA.write(vfr_name(valueA));
  } else {
    outA.write(static_cast<Raw>(valueA));
  }
}

}  // namespace

const char* vfr_name(vfr_SimNorm simNormA) {
  // The limit is the last index of simNormNames, which keeps the lookup below inside the table.
  if (static_cast<uint32>(simNormA) > 2) {
    throw ert_Error("const char* vfr_name( vfr_SimNorm simNormA ): unhandled type value '%lu'",
                    static_cast<unsigned long>(simNormA));
  }
  return simNormNames[simNormA];
}

const char* vfr_name(vfr_CmplVecDataType cmplVecDataTypeA) {
  if (static_cast<uint32>(cmplVecDataTypeA) > 3) {
    throw ert_Error("const char* vfr_name( vfr_CmplVecDataType cmplVecDataTypeA ): unhandled "
                    "type value '%lu'",
                    static_cast<unsigned long>(cmplVecDataTypeA));
  }
  return cmplVecDataTypeNames[cmplVecDataTypeA];
}

vfr_SimNorm vfr_simNorm(const char* nameA) {
  const int32 indexL = simNormFind(simNormNames, nameA);
  if (indexL < 0) {
    // A null name is reported as empty text, since %s needs a string.
    throw ert_Error("vfr_SimNorm vfr_simNorm( const char* nameA ): could not parse '%s'",
                    nameA != nullptr ? nameA : "");
  }
  return static_cast<vfr_SimNorm>(indexL);
}

vfr_CmplVecDataType vfr_cmplVecDataType(const char* nameA) {
  const int32 indexL = simNormFind(cmplVecDataTypeNames, nameA);
  if (indexL < 0) {
    throw ert_Error("vfr_CmplVecDataType vfr_cmplVecDataType( const char* nameA ): could not "
                    "parse '%s'",
                    nameA != nullptr ? nameA : "");
  }
  return static_cast<vfr_CmplVecDataType>(indexL);
}

void vfr_write(esm_OutStream& outA, vfr_SimNorm valueA) { simNormWrite<uint32>(outA, valueA); }

void vfr_write(esm_OutStream& outA, vfr_CmplVecDataType valueA) {
  simNormWrite<uint32>(outA, valueA);
}

void vfr_read(esm_InStream& inA, vfr_SimNorm& valueA) {
  if (inA.ascii()) {
    char wordL[64];
    simNormWord(inA, wordL);
    // The parser throws on an unknown word before the assignment, so valueA then keeps its old
    // value.
    valueA = vfr_simNorm(wordL);
    return;
  }
  uint32 rawL = 0;
  inA.read(rawL);
  // Going to the name and back yields the same value and serves as the range check: 2 becomes
  // vfr_SIM_NORM_RMS and 2 again, while 3 throws in vfr_name() with valueA unchanged.
  valueA = vfr_simNorm(vfr_name(static_cast<vfr_SimNorm>(rawL)));
}

void vfr_read(esm_InStream& inA, vfr_CmplVecDataType& valueA) {
  if (inA.ascii()) {
    char wordL[64];
    simNormWord(inA, wordL);
    valueA = vfr_cmplVecDataType(wordL);
    return;
  }
  uint32 rawL = 0;
  inA.read(rawL);
  // The same check by name, here accepting 0 to 3.
  valueA = vfr_cmplVecDataType(vfr_name(static_cast<vfr_CmplVecDataType>(rawL)));
}

const char* vfr_name(vfr_GroupSimType typeA) {
  // This enumeration is signed, and a binary read can bring in any int32. The cast turns -1 into
  // 4294967295, so one comparison refuses both negative and too large values.
  if (static_cast<uint32>(typeA) > 4) {
    throw ert_Error("const char* vfr_name( vfr_GroupSimType typeA ): unhandled type value '%lu'",
                    static_cast<unsigned long>(static_cast<uint32>(typeA)));
  }
  return groupSimTypeNames[typeA];
}

vfr_GroupSimType vfr_groupSimType(const char* nameA) {
  const int32 indexL = simNormFind(groupSimTypeNames, nameA);
  if (indexL < 0) {
    throw ert_Error("vfr_GroupSimType vfr_groupSimType( const char* nameA ): could not parse '%s'",
                    nameA != nullptr ? nameA : "");
  }
  return static_cast<vfr_GroupSimType>(indexL);
}

// The raw type is int32 to match the enumeration's underlying type; the two others are written as
// uint32.
void vfr_write(esm_OutStream& outA, vfr_GroupSimType valueA) { simNormWrite<int32>(outA, valueA); }

void vfr_read(esm_InStream& inA, vfr_GroupSimType& valueA) {
  if (inA.ascii()) {
    char wordL[64];
    simNormWord(inA, wordL);
    valueA = vfr_groupSimType(wordL);
    return;
  }
  int32 rawL = 0;
  inA.read(rawL);
  valueA = static_cast<vfr_GroupSimType>(rawL);
}
