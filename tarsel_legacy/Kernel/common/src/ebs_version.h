// Versions of the stored forms: major × 100 + minor, shown as "%i.%02i".
// ebs_version reads and writes the version after a class id; ebs_Version
// is the small class that some classes keep as a member.
#ifndef TARSEL_COMMON_EBS_VERSION_H_
#define TARSEL_COMMON_EBS_VERSION_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

// The stored version; throws when it is newer than |versionA|, the
// reading class's. Text: "<class name> version = " unless |skipNameA|,
// then a number rounded to hundredths (what the writer below writes).
int32 ebs_version(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA,
                  bool skipNameA);
// Binary: the int32. Text: "<class name> version = " unless |skipNameA|,
// then "%i.%02i" and a line feed.
void ebs_version(esm_OutStream& outA, const ebs_ClassId& cidA, int32 versionA,
                 bool skipNameA);

class ebs_Version {
 public:
  ebs_Version() = default;
  explicit ebs_Version(int32 versionA) : versionE(versionA) {}
  virtual ~ebs_Version() = default;

  // Binary: int32. Text: "%i.%02i" and a blank.
  esm_OutStream& write(esm_OutStream& outA) const;
  // Binary: int32. Text: one word "<major>.<minor>", each part read as a
  // decimal integer; a word without a dot throws.
  esm_InStream& read(esm_InStream& inA);
  ebs_String toString() const;
  // Throws when |versionA| (the stored one) is newer than this version.
  void checkNewer(const ebs_Version& versionA, ebs_ClassId classIdA) const;

  int32 versionE = 0;
};

// The labelled version record of the classes that keep an ebs_Version:
// text "<class name> version = ", the ebs_Version and a line feed; binary
// the int32. The reader checks the label with its trailing blank and
// refuses a version newer than |versionA| (ebs_Version::checkNewer); the
// stored version.
void ebs_writeVersionLine(esm_OutStream& outA, const ebs_ClassId& cidA, int32 versionA);
int32 ebs_readVersionLine(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA);

#endif  // TARSEL_COMMON_EBS_VERSION_H_
