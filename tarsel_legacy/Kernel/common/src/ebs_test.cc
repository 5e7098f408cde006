/*
 * Implements the shared part of the test objects: class checks, a stored form without data of its
 * own, and report output. Reports go to streamE, which starts out as the library's standard
 * output.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_test.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstreamref.h"
#include "tarsel_legacy/Kernel/common/src/esm_standardstreams.h"

namespace {

constexpr int32 testVersion = 100;

}  // namespace

const ebs_ClassId& ebs_Test::staticClassId() { return ebs_classIdArr[0x26]; }

ebs_Test::ebs_Test() : streamE(&esm_stdOut()) {}

ebs_Object& ebs_Test::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<ebs_Test>(
      objectA, "ebs_Object& ebs_Test::operator=( const ebs_Object& objectA ) : "));
}

bool ebs_Test::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}

esm_OutStream& ebs_Test::write(esm_OutStream& outA) const {
  // read takes the header and the version in this same order, so the two must change together.
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), testVersion, true);
  return outA;
}

esm_InStream& ebs_Test::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), testVersion, true);
  return inA;
}

void ebs_Test::message(const char* formatA, ...) const {
  if (streamE == nullptr) return;
  va_list argsA;
  va_start(argsA, formatA);
  va_list copyL;
  // The measuring pass uses up its argument list, so it works on a copy and argsA is left for the
  // real pass.
  va_copy(copyL, argsA);
  int sizeL = std::vsnprintf(nullptr, 0, formatA, copyL);
  va_end(copyL);
  // Empty text and a formatting error (a negative size) print nothing. The extra byte is for the
  // closing zero: "ab" needs 3.
  if (sizeL > 0) {
    std::vector<char> textL(static_cast<size_t>(sizeL) + 1);
    std::vsnprintf(textL.data(), textL.size(), formatA, argsA);
    streamE->write(textL.data());
    streamE->sync();  // a report line is out as soon as it is written
  }
  va_end(argsA);
}
