// A wall-clock time stamp: seconds since 1970 UTC with a millisecond
// fraction, and its local-time text form
// "Www Mmm dd hh:mm:ss.mmm +Dh yyyy\n".
#ifndef TARSEL_COMMON_EBS_TIME_H_
#define TARSEL_COMMON_EBS_TIME_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"

class ebs_Time {
 public:
  // The current time.
  ebs_Time();
  explicit ebs_Time(double secondsA) : secondsE(secondsA) {}
  virtual ~ebs_Time() = default;
  virtual const ebs_ClassId& classId() const;

  // Sets the time from its text form; a text too short, a bad month or a
  // bad daylight-saving indicator throws.
  ebs_Time& time(const char* timeA);
  // The text form; an explanation instead when the seconds are no date.
  ebs_String text() const;
  // Text: the text form and a line feed; seconds that are no date (before
  // 1970, for instance) throw with the explanation. Binary: the double.
  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);

  double secondsE = 0;
};

// The base-2 logarithm of a power of two; others throw ert_RangeError.
int32 ebs_safeLog2(int32 widthA);

#endif  // TARSEL_COMMON_EBS_TIME_H_
