#include "tarsel_legacy/Kernel/common/src/ebs_time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/tarseltime.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// The decimal number in columns [fromA, fromA + countA) of |textA|.
int timeColumns(const char* textA, int fromA, int countA) {
  char bufferL[8] = {};
  std::memcpy(bufferL, textA + fromA, static_cast<size_t>(countA));
  return std::atoi(bufferL);
}

}  // namespace

ebs_Time::ebs_Time() {
  int64_t secondsL = 0;
  int32_t millisL = 0;
  platform::TarselWallClock(&secondsL, &millisL);
  secondsE = static_cast<double>(secondsL) + millisL * 0.001;
}

const ebs_ClassId& ebs_Time::classId() const { return ebs_classIdArr[0x0F]; }

namespace {

// The text form of |secondsA| into |lineA|; false, with the explanation in
// |lineA|, when the seconds are no date. Times before 1970 have none, as
// the stored form's readers expect.
bool timeLine(double secondsA, ebs_String& lineA) {
  const bool dateL = std::isfinite(secondsA) && secondsA >= 0 && secondsA <= 9.0e15;
  const double wholeL = std::trunc(secondsA);
  // Seconds beyond 64 bits (or none at all) are named 0 in the message.
  const int64_t secondsL =
      std::isfinite(wholeL) && std::fabs(wholeL) < 9.0e18 ? static_cast<int64_t>(wholeL) : 0;
  // A microsecond of slack, so that a time read back from its text (whose
  // milliseconds the double may hold a hair below) writes the same text.
  uint32 millisL = dateL ? static_cast<uint32>((secondsA - wholeL) * 1000.0 + 1e-3) : 0;
  if (millisL > 999) millisL = 999;
  std::string ctimeL;
  int daylightL = 0;
  if (!dateL || !platform::TarselLocalText(secondsL, &ctimeL, &daylightL) || ctimeL.size() < 21) {
    lineA.format("time expression '%lli seconds' cannot be converted to a date",
                 static_cast<long long>(secondsL));
    return false;
  }
  // The day of the month has two digits ("Jan 01").
  if (ctimeL[8] == ' ') ctimeL[8] = '0';
  lineA.format("%.19s.%03u +%1ih %s", ctimeL.c_str(), millisL, daylightL, ctimeL.c_str() + 20);
  return true;
}

}  // namespace

ebs_String ebs_Time::text() const {
  ebs_String resultL;
  timeLine(secondsE, resultL);
  return resultL;
}

ebs_Time& ebs_Time::time(const char* timeA) {
  const char* textL = timeA != nullptr ? timeA : "";
  // Each group of columns is read only when the text reaches it; a text that
  // ends before them is refused rather than read past its end.
  const size_t lengthL = std::strlen(textL);
  auto requireL = [&](size_t columnsA) {
    if (lengthL < columnsA) {
      throw ert_Error("ebs_Time& ebs_Time::time( const char* timeA ): text '%s' is too short",
                      textL);
    }
  };
  requireL(7);
  static const char* const monthsL[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int monthL = -1;
  for (int i = 0; i < 12; ++i) {
    if (std::strncmp(textL + 4, monthsL[i], 3) == 0) monthL = i;
  }
  if (monthL < 0) {
    throw ert_Error("ebs_Time& ebs_Time::time( const char* timeA ): could not parse month of '%s'",
                    textL);
  }
  requireL(27);
  int daylightL = 0;
  if (std::strncmp(textL + 24, "+1h", 3) == 0) {
    daylightL = 1;
  } else if (std::strncmp(textL + 24, "+0h", 3) != 0) {
    throw ert_Error(
        "ebs_Time& ebs_Time::time( const char* timeA ): could not parse daylight savings "
        "time indicator of '%s'",
        textL);
  }
  requireL(32);
  int64_t secondsL = 0;
  if (!platform::TarselLocalSeconds(timeColumns(textL, 28, 4), monthL, timeColumns(textL, 8, 2),
                                    timeColumns(textL, 11, 2), timeColumns(textL, 14, 2),
                                    timeColumns(textL, 17, 2), daylightL, &secondsL)) {
    throw ert_Error("ebs_Time& ebs_Time::time( const char* timeA ): '%s' is no date", textL);
  }
  secondsE = static_cast<double>(secondsL) + timeColumns(textL, 20, 3) * 0.001;
  return *this;
}

esm_OutStream& ebs_Time::write(esm_OutStream& outA) const {
  if (!outA.ascii()) {
    outA.write(secondsE);
    return outA;
  }
  // A line that is no date could not be read back: refused, nothing written,
  // where the "cannot be converted" line could be written without an error.
  // The write would then report success for a stored object that no read
  // can take back, and the fault would show only at that read.
  ebs_String lineL;
  if (!timeLine(secondsE, lineL)) {
    throw ert_Error("esm_OutStream& ebs_Time::write( esm_OutStream& outA ) const: %s",
                    lineL.cStr());
  }
  lineL.print(outA);
  return outA;
}

esm_InStream& ebs_Time::read(esm_InStream& inA) {
  if (!inA.ascii()) {
    inA.read(secondsE);
    return inA;
  }
  esm_skipWhiteAndComments(inA);
  ebs_String lineL;
  lineL.readLine(inA);
  time(lineL.cStr());
  return inA;
}

int32 ebs_safeLog2(int32 widthA) {
  if (widthA <= 0) {
    throw ert_RangeError("int32 ebs_safeLog2( int32 widthA ): widthA = %i <= 0", widthA);
  }
  int32 logL = 0;
  for (int32 restL = widthA; restL > 1; restL /= 2, ++logL) {
    if (restL % 2 != 0) {
      throw ert_RangeError("int32 ebs_safeLog2( int32 widthA ): widthA = %i is not power of 2",
                           widthA);
    }
  }
  return logL;
}
