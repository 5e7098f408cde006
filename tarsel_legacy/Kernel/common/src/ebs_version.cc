/*
 * Stores and checks version numbers kept as one int32 in hundredths, either raw in binary or as
 * text with a two-digit minor part. The ebs_version pair reads the text as a decimal number, so
 * "1.5" is 150, while ebs_Version splits the word at the dot, so "1.5" is 105; for the padded
 * "1.05" both give 105. ebs_Version::read accepts a version of any height, and the refusal comes
 * from checkNewer, which ebs_readVersionLine calls after reading.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Leading blanks, an optional sign, digits up to the first non-digit;
// saturates at the int32 limits.
int32 versionDecimal(const char* textA) {
  while (*textA == ' ' || *textA == '\t' || *textA == '\n' || *textA == '\r' ||
         *textA == '\f' || *textA == '\v') {
    ++textA;
  }
  bool negativeL = false;
  if (*textA == '+' || *textA == '-') negativeL = *textA++ == '-';
  int64 valueL = 0;
  // The cast matters because isdigit is undefined for a negative char.
  while (std::isdigit(static_cast<unsigned char>(*textA))) {
    valueL = valueL * 10 + (*textA++ - '0');
    // The limit is 2147483648, one above INT32_MAX, so that "-2147483648" still comes out exactly.
    // Anything larger is set to 2^32, which stays too large after further digits and keeps the
    // int64 from overflowing however long the text is.
    if (valueL > static_cast<int64>(INT32_MAX) + 1) valueL = INT64_C(1) << 32;
  }
  if (negativeL) valueL = -valueL;
  if (valueL > INT32_MAX) return INT32_MAX;
  if (valueL < INT32_MIN) return INT32_MIN;
  return static_cast<int32>(valueL);
}

std::string versionText(int32 versionA) {
  char bufL[32];
  // The zero padding keeps the minor part readable: 105 becomes "1.05" and 150 becomes "1.50".
  std::snprintf(bufL, sizeof(bufL), "%i.%02i", versionA / 100, versionA % 100);
  return bufL;
}

}  // namespace

int32 ebs_version(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA,
                  bool skipNameA) {
  int32 versionL = 0;
  if (!inA.ascii()) {
    inA.read(versionL);
  } else {
    // The label goes with the name: after a class id the writer leaves both
    // out.
    if (!skipNameA) {
      inA.check(cidA.nameE);
      inA.check("version =");
    }
    double numberL = 0;
    inA.read(numberL);
    // Rounding is needed because decimals are inexact in binary: 1.15 * 100 falls just below 115
    // and would be cut to 114. The saturating cast covers numbers outside int32, such as -1e300,
    // which gives INT32_MIN.
    versionL = ebs_saturatingCast<int32>(std::floor(numberL * 100 + 0.5));
  }
  if (versionL > versionA) {
    const char* fileL = inA.fileName();
    // A null or empty file name means the data has no file to report, so the message below speaks
    // of stream data instead.
    if (fileL != nullptr && fileL[0] != 0) {
      throw ert_Error(
          "int32 ebs_version( ebs_InStream& inA, const ebs_ClassId& cidA, "
          "int32 versionA ):\nreading file '%s' into class '%s'\nversion number "
          "'%i' of file is newer than version number '%i' of class",
          fileL, cidA.nameE, versionL, versionA);
    }
    throw ert_Error(
        "int32 ebs_version( ebs_InStream& inA, const ebs_ClassId& cidA, int32 "
        "versionA ):\nreading stream data into class '%s'\nversion number '%i' "
        "of stream data is newer than version number '%i' of class",
        cidA.nameE, versionL, versionA);
  }
  return versionL;
}

void ebs_version(esm_OutStream& outA, const ebs_ClassId& cidA, int32 versionA,
                 bool skipNameA) {
  if (!outA.ascii()) {
    outA.write(versionA);
    return;
  }
  if (!skipNameA) {
    outA.write(cidA.nameE);
    outA.write(" version = ");
  }
  outA.write((versionText(versionA) + "\n").c_str());
}

esm_OutStream& ebs_Version::write(esm_OutStream& outA) const {
  if (!outA.ascii()) {
    outA.write(versionE);
  } else {
    outA.write((versionText(versionE) + " ").c_str());
  }
  return outA;
}

esm_InStream& ebs_Version::read(esm_InStream& inA) {
  if (!inA.ascii()) {
    inA.read(versionE);
    return inA;
  }
  ebs_String wordL;
  wordL.readWord(inA);
  // An empty word may have a null cStr(); the empty text keeps strchr valid and leads to the parse
  // error below.
  const char* textL = wordL.cStr() != nullptr ? wordL.cStr() : "";
  const char* dotL = std::strchr(textL, '.');
  if (dotL == nullptr) {
    throw ert_Error(
        "ebs_Version& ebs_Version::read( esm_InStream& inA ): could not parse "
        "version number '%s'",
        textL);
  }
  std::string majorL(textL, static_cast<size_t>(dotL - textL));
  // The minor part counts as an integer: "1.5" is 100 + 5 and "3.x" is 300. Both parts fit int32,
  // so the int64 sum cannot overflow before it is clamped.
  int64 valueL = static_cast<int64>(versionDecimal(majorL.c_str())) * 100 +
                 versionDecimal(dotL + 1);
  versionE = valueL > INT32_MAX   ? INT32_MAX
             : valueL < INT32_MIN ? INT32_MIN
                                  : static_cast<int32>(valueL);
  return inA;
}

ebs_String ebs_Version::toString() const {
  return ebs_String(versionText(versionE).c_str());
}

void ebs_Version::checkNewer(const ebs_Version& versionA,
                             ebs_ClassId classIdA) const {
  // This object is the class's version and the argument the stored one; equal versions pass.
  if (versionE >= versionA.versionE) return;
  throw ert_Error(
      "void ebs_Version::checkNewer( const ebs_Version& versionA, ebs_ClassId "
      "classIdA ) const: in class '%s' of version '%s':\nDetected data block "
      "with higher version number '%s'.\nProbably an update of the QMX library "
      "is required.",
      classIdA.nameE, versionText(versionE).c_str(),
      versionText(versionA.versionE).c_str());
}

void ebs_writeVersionLine(esm_OutStream& outA, const ebs_ClassId& cidA, int32 versionA) {
  if (outA.ascii()) outA.write((std::string(cidA.nameE) + " version = ").c_str());
  // ebs_Version::write ends its text with a blank, so the line reads "1.05 " before the line feed.
  ebs_Version(versionA).write(outA);
  if (outA.ascii()) outA.write("\n");
}

int32 ebs_readVersionLine(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA) {
  if (inA.ascii()) inA.check((std::string(cidA.nameE) + " version = ").c_str());
  ebs_Version storedL;
  storedL.read(inA);
  // The check runs before the value is returned, so a caller only gets versions its class can
  // handle.
  ebs_Version(versionA).checkNewer(storedL, cidA);
  return storedL.versionE;
}
