// The version record compiled into each of the product's programs and
// modules, read with the calling conventions of the Windows version-resource
// functions. The record holds one string table, "StringFileInfo\040904b0"
// (US English, Unicode), with the product's names and version.
#ifndef PLATFORM_VERSIONRECORD_H_
#define PLATFORM_VERSIONRECORD_H_

#include <cstdint>
#include <string>

namespace platform {

// The same handle types as platform/desktop/msgwin.h declares; declared here so this
// header can sit beside platform/com/registry.h (whose error constants clash with
// the window layer's).
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using DWORD = uint32_t;

// The full path of the file |module| was loaded from (a handle given by
// GetModuleHandleEx, found with the dynamic loader); a null |module| names
// the process executable (/proc/self/exe). False when it cannot be found.
bool GetModuleFileName(HMODULE module, std::string* path);

// The size in bytes of the version record of |file|; 0 when the file does
// not exist or carries none.
DWORD GetFileVersionInfoSize(const std::string& file);

// Copies the record of |file| into |data| (|size| bytes, as given by
// GetFileVersionInfoSize). False when the file has none or |size| is too
// small.
bool GetFileVersionInfo(const std::string& file, DWORD size, void* data);

// Finds |sub_block| ("StringFileInfo\040904b0\ProductName", name parts
// compared without regard to ASCII case) in a record read by
// GetFileVersionInfo. |*value| points into |block| at the UTF-16 text and
// |*length| counts its characters including the terminating NUL. False when
// the record has no such value.
bool VerQueryValue(const void* block, const std::u16string& sub_block,
                   const char16_t** value, uint32_t* length);

// Test hook: makes one of the calls above fail until cleared.
enum class VersionRecordCall {
  kNone,
  kModuleFileName,
  kFileVersionInfoSize,
  kFileVersionInfo,
  kQueryValue,
};
void SetVersionRecordFailureForTesting(VersionRecordCall call);

}  // namespace platform

#endif  // PLATFORM_VERSIONRECORD_H_
