// Version information with fixed values, for tests and test programs that
// have no version record of their own to read.
#ifndef VESK_VERNOSTIN_FIXEDVERSIONINFO_TESTUTIL_H_
#define VESK_VERNOSTIN_FIXEDVERSIONINFO_TESTUTIL_H_

#include <string>

#include "vesk/vernostin/versioninfo.h"

namespace ostin {
namespace testing_util {

class FixedVersionInfo : public VersionInfo {
 public:
  explicit FixedVersionInfo(const std::string& module = "libveskhost.so")
      : module(module) {}

  const std::string& ModuleFileName() const override { return module; }
  const std::string& CompanyName() const override { return company; }
  const std::string& ProductName() const override { return product; }
  const std::string& ProductVersion() const override { return version; }

  std::string module;
  std::string company = "Orvane";
  std::string product = "Orvane Vesk Plugin";
  std::string version = "3.3.3.8675";
};

}  // namespace testing_util
}  // namespace ostin

#endif  // VESK_VERNOSTIN_FIXEDVERSIONINFO_TESTUTIL_H_
