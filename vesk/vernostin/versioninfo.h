// The product's names and version, read once at start-up from the version
// record of the helper module and of the process executable.
#ifndef VESK_VERNOSTIN_VERSIONINFO_H_
#define VESK_VERNOSTIN_VERSIONINFO_H_

#include <string>

#include "platform/versionrecord.h"

namespace ostin {

// The fixed product tag (also the user agent of the helper's HTTP requests).
extern const char kProductTag[];

class VersionInfo {
 public:
  VersionInfo();
  virtual ~VersionInfo();

  // The module's file name without its folder.
  virtual const std::string& ModuleFileName() const { return module_file_name_; }
  virtual const std::string& CompanyName() const { return company_name_; }
  // A further name that start-up leaves empty.
  virtual const std::string& AdditionalName() const { return additional_name_; }
  // Product name of the helper module.
  virtual const std::string& ProductName() const { return product_name_; }
  // "oveskplugin".
  virtual std::string ProductTag() const;
  // Normalised: "3, 3, 3, 8675" is reported as "3.3.3.8675".
  virtual const std::string& ProductVersion() const { return product_version_; }
  // Product name of the process executable.
  virtual const std::string& ExecutableProductName() const {
    return executable_product_name_;
  }
  // The same fixed text as ProductTag.
  virtual std::string ShortProductName() const;

  // Fills the strings from the version record of |module| (a handle from
  // platform::GetModuleHandleEx) and of the process executable. False at the
  // first query that fails (each failure is logged at error severity).
  bool Init(platform::HMODULE module);

  // One value of the US-English string table ("StringFileInfo\040904b0\" +
  // |name|) of |module|'s record; a null |module| reads the executable's.
  static bool QueryValue(platform::HMODULE module, const std::string& name,
                         std::string* value);

  // Blanks removed, commas turned into full stops.
  static std::string NormalizeVersion(const std::string& version);

 private:
  std::string module_file_name_;
  std::string company_name_;
  std::string additional_name_;
  std::string product_name_;
  std::string product_version_;
  std::string executable_product_name_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_VERSIONINFO_H_
