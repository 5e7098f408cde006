// The library's string value class and its stored forms: quoted in text,
// zero-terminated in binary.
#ifndef TARSEL_COMMON_EBS_STRING_H_
#define TARSEL_COMMON_EBS_STRING_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplstring.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class ebs_ClassId;

class ebs_String : public ert_String {
 public:
  // The record of class "ebs_String" (the class is no ebs_Object); its
  // second virtual operation, after the destructor.
  virtual const ebs_ClassId& classId() const;

  ebs_String() = default;
  ebs_String(const char* cStringA) : ert_String(cStringA) {}
  ebs_String(const ert_String& stringA) : ert_String(stringA) {}
  ebs_String(const ebs_String& stringA) : ert_RefCounted(), ert_String(stringA) {}
  ~ebs_String() override = default;
  ebs_String& operator=(const ebs_String& stringA) {
    ert_String::operator=(stringA);
    return *this;
  }
  ebs_String& operator=(const char* cStringA) {
    ert_String::operator=(cStringA);
    return *this;
  }

  // The characters, without quotes or terminator.
  esm_OutStream& print(esm_OutStream& outA) const;
  // Text: '"', the characters, '"'. Binary: the characters and a 0 byte.
  esm_OutStream& write(esm_OutStream& outA) const;
  // The stored form of write(); stops at the end of the stream. A missing
  // opening quote throws.
  esm_InStream& read(esm_InStream& inA);
  // Bytes up to a line feed (consumed), carriage returns left out.
  esm_InStream& readLine(esm_InStream& inA);
  // After white space: bytes up to a blank, tab, line feed or carriage
  // return (put back).
  esm_InStream& readWord(esm_InStream& inA);

 private:
  // Appends bytes from |inA| up to one for which |stopA| holds (put back
  // with |putBackA|, else consumed; never stored) or the end, leaving out
  // |skippedA| bytes (0: none).
  void readUpTo(esm_InStream& inA, bool (*stopA)(uint8), bool putBackA,
                uint8 skippedA);
};

#endif  // TARSEL_COMMON_EBS_STRING_H_
