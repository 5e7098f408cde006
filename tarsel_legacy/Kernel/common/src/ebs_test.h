// The base of the library's stored test objects: a stream for the test's
// report and the test's run, which derived tests implement.
#ifndef TARSEL_COMMON_EBS_TEST_H_
#define TARSEL_COMMON_EBS_TEST_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

class ebs_Test : public ebs_Object {
 public:
  // Reports go to the library's standard output stream.
  ebs_Test();
  ebs_Test(const ebs_Test& testA) : ert_RefCounted(), ebs_Object(), streamE(testA.streamE) {}
  ~ebs_Test() override = default;

  // Checks the class; the typed assignment then does nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any test object.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class header and the version 1.00 without label; the stream is not
  // stored.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual ebs_Test& operator=(const ebs_Test&) { return *this; }
  virtual void run() const = 0;

  // Prints the formatted text to the report stream; nothing without one.
  void message(const char* formatA, ...) const ERT_PRINTF_FORMAT(2, 3);

  // The record "ebs_Test" (0x26).
  static const ebs_ClassId& staticClassId();

  // Not owned; may be null.
  esm_OutStream* streamE;
};

#endif  // TARSEL_COMMON_EBS_TEST_H_
