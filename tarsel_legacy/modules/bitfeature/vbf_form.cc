#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

#include <cstdarg>
#include <cstdio>

bool vbf_nibblesBelow8(const int32* wordsA, int32 countA) {
  for (int32 i = 0; i < countA; ++i) {
    if ((static_cast<uint32>(wordsA[i]) & 0x88888888u) != 0) return false;
  }
  return true;
}

void vbf_throw(const char* signatureA, const char* formatA, ...) {
  char bufferL[512];
  va_list argsL;
  va_start(argsL, formatA);
  std::vsnprintf(bufferL, sizeof(bufferL), formatA, argsL);
  va_end(argsL);
  throw ert_Error("%s:\n%s", signatureA, bufferL);
}

void vbf_inconsistent(const char* signatureA, const char* fieldA) {
  throw ert_Error("%s:\ninconsistent feature data (%s)", signatureA, fieldA);
}

std::string vbf_readSignature(const char* nameA) {
  return std::string("esm_InStream& ") + nameA + "::read( esm_InStream& inA )";
}

std::string vbf_assignSignature(const char* nameA) {
  return std::string(nameA) + "& " + nameA + "::operator=( const " + nameA + "& featureA )";
}
