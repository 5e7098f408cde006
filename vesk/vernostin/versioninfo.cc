/*
 * Reads a module's names and version from its version record and keeps them as UTF-8 strings. Init
 * takes the file name from the module's path and then runs its queries through QueryValue, which
 * loads the record afresh for each value. The version is put into dotted form last, once all
 * queries have succeeded.
 */
#include "vesk/vernostin/versioninfo.h"

#include <memory>

#include "vesk/base/logging.h"
#include "vesk/base/stringencode.h"

namespace ostin {

const char kProductTag[] = "oveskplugin";

namespace {

// Only the US-English Unicode string table (language 0x0409, code page 1200)
// is read.
constexpr char kStringTablePath[] = "StringFileInfo\\040904b0\\";

}  // namespace

VersionInfo::VersionInfo() = default;

VersionInfo::~VersionInfo() = default;

std::string VersionInfo::ProductTag() const { return kProductTag; }

std::string VersionInfo::ShortProductName() const { return kProductTag; }

bool VersionInfo::Init(platform::HMODULE module) {
  std::string path;
  if (!platform::GetModuleFileName(module, &path)) {
    LOG(LS_ERROR) << "Couldn't get filename for module";
    return false;
  }
  size_t slash = path.rfind('/');
  // A path without a slash is kept whole; "/opt/a.so" becomes "a.so".
  module_file_name_ = slash == std::string::npos ? path : path.substr(slash + 1);

  // The chain stops at the first failure, so values read before it stay set and the version stays
  // as the record spells it.
  if (!QueryValue(module, "ProductName", &product_name_) ||
      !QueryValue(nullptr, "ProductName", &executable_product_name_) ||
      !QueryValue(module, "ProductVersion", &product_version_) ||
      !QueryValue(module, "CompanyName", &company_name_)) {
    return false;
  }
  product_version_ = NormalizeVersion(product_version_);
  return true;
}

bool VersionInfo::QueryValue(platform::HMODULE module, const std::string& name,
                             std::string* value) {
  std::string file;
  if (!platform::GetModuleFileName(module, &file)) {
    LOG(LS_ERROR) << "Couldn't get filename for module";
    return false;
  }
  platform::DWORD size = platform::GetFileVersionInfoSize(file);
  if (size == 0) {
    LOG(LS_ERROR) << "Couldn't get version info size";
    return false;
  }
  std::unique_ptr<uint8_t[]> block(new uint8_t[size]());
  if (!platform::GetFileVersionInfo(file, size, block.get())) {
    LOG(LS_ERROR) << "Couldn't get version info";
    return false;
  }
  // Points into |block|, so the text has to be copied before the block is freed on return. The
  // length may include closing NULs, which are cut off first.
  const char16_t* text = nullptr;
  uint32_t length = 0;
  if (!platform::VerQueryValue(block.get(),
                               vesk_base::ToUtf16(kStringTablePath + name),
                               &text, &length)) {
    LOG(LS_ERROR) << "Couldn't query version info value";
    return false;
  }
  while (length > 0 && text[length - 1] == u'\0') --length;
  *value = vesk_base::ToUtf8(text, length);
  return true;
}

std::string VersionInfo::NormalizeVersion(const std::string& version) {
  std::string result;
  result.reserve(version.size());
  for (char c : version) {
    // Drops spaces but no other white space: "3, 3" becomes "3.3".
    if (c == ' ') continue;
    result.push_back(c == ',' ? '.' : c);
  }
  return result;
}

}  // namespace ostin
