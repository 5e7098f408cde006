/*
 * Checks the system description for a table of made-up version records, then the trace line that
 * Init() writes. The first test calls the static formatter directly and compares whole strings,
 * doubled spaces included. The second goes through the platform's testing overrides, which outlive
 * a single call, so it puts them back at its end and later tests see the machine's own record
 * again.
 */
#include "morva/audio_device/audiodeviceutilitywindows.h"

#include <string>

#include "gtest/gtest.h"
#include "morva/audio_device/audiodevicetestsupport.h"

namespace morva {
namespace {

using adm_test::TraceLines;
using platform::OsVersionRecord;
using platform::ProcessorArchitecture;

// Builds an NT-family record with a fixed build number, which is why each expected text below
// contains "(build 7601)".
OsVersionRecord Record(uint32_t major, uint32_t minor, uint8_t product,
                       uint16_t suite, const char* sp,
                       ProcessorArchitecture arch) {
  OsVersionRecord r;
  r.ntFamily = true;
  r.major = major;
  r.minor = minor;
  r.build = 7601;
  r.productType = product;
  r.suiteMask = suite;
  r.servicePack = sp;
  r.architecture = arch;
  return r;
}

TEST(AudioDeviceUtilityWindowsTest, SystemDescriptions) {
  using platform::kProductServer;
  using platform::kProductWorkstation;
  const auto x64 = ProcessorArchitecture::kX64;
  const auto x86 = ProcessorArchitecture::kX86;
  struct Case {
    OsVersionRecord record;
    const char* text;
  } cases[] = {
      {Record(6, 1, kProductWorkstation, 0, "Service Pack 1", x64),
       "Microsoft Windows 7  Service Pack 1 (build 7601), 64-bit"},
      {Record(6, 1, kProductServer, 0, "", ProcessorArchitecture::kItanium),
       "Microsoft Windows Server 2008 R2  (build 7601), 64-bit"},
      {Record(6, 0, kProductWorkstation, 0, "", x86),
       "Microsoft Windows Vista  (build 7601), 32-bit"},
      {Record(6, 0, kProductServer, 0, "", ProcessorArchitecture::kUnknown),
       "Microsoft Windows Server 2008  (build 7601)"},
      {Record(5, 2, kProductServer, 0, "", x86),
       "Microsoft Windows Server 2003 (build 7601)"},
      {Record(5, 1, kProductWorkstation, platform::kSuitePersonal, "", x86),
       "Microsoft Windows XP Home Edition (build 7601)"},
      {Record(5, 1, kProductWorkstation, 0, "Service Pack 3", x86),
       "Microsoft Windows XP Professional Service Pack 3 (build 7601)"},
      {Record(5, 0, kProductWorkstation, 0, "", x86),
       "Microsoft Windows 2000 Professional (build 7601)"},
      {Record(5, 0, kProductServer, platform::kSuiteDatacenter, "", x86),
       "Microsoft Windows 2000 Datacenter Server (build 7601)"},
      {Record(5, 0, kProductServer, platform::kSuiteEnterprise, "", x86),
       "Microsoft Windows 2000 Advanced Server (build 7601)"},
      {Record(5, 0, kProductServer, 0, "", x86),
       "Microsoft Windows 2000 Server (build 7601)"},
      {Record(10, 0, kProductWorkstation, 0, "", x64),
       "Microsoft  (build 7601), 64-bit"},
  };
  for (const Case& c : cases) {
    std::string text;
    ASSERT_TRUE(AudioDeviceUtilityWindows::GetOSDisplayString(c.record, &text));
    EXPECT_EQ(c.text, text);
  }
  // Two records that must be refused, each for one reason: major version 4 lies below the limit of
  // 5, and the other is a valid Windows 7 record apart from its cleared |ntFamily| flag.
  std::string text;
  OsVersionRecord old = Record(4, 0, kProductWorkstation, 0, "", x86);
  EXPECT_FALSE(AudioDeviceUtilityWindows::GetOSDisplayString(old, &text));
  OsVersionRecord other = Record(6, 1, kProductWorkstation, 0, "", x64);
  other.ntFamily = false;
  EXPECT_FALSE(AudioDeviceUtilityWindows::GetOSDisplayString(other, &text));
}

TEST(AudioDeviceUtilityWindowsTest, InitLogsOnlyAnNtFamilySystem) {
  TraceLines trace;
  AudioDeviceUtilityWindows utility(5);
  // This machine's own record is not of the NT family.
  EXPECT_EQ(0, utility.Init());
  for (const std::string& line : trace.Drain())
    EXPECT_EQ(std::string::npos, line.find("OS info")) << line;

  OsVersionRecord record =
      Record(6, 1, platform::kProductWorkstation, 0, "", ProcessorArchitecture::kX64);
  platform::SetOsVersionRecordForTesting(&record);
  EXPECT_EQ(0, utility.Init());
  EXPECT_TRUE(TraceLines::Has(
      trace.Drain(), "  OS info: Microsoft Windows 7  (build 7601), 64-bit"));
  // The override record is still set here, so the silence that follows comes from the failed query
  // alone and not from a refused record.
  platform::SetOsVersionQueryFailsForTesting(true);
  EXPECT_EQ(0, utility.Init());
  // The line accepted above contains "OS info" as well, so this loop relies on the earlier Drain()
  // having removed it.
  for (const std::string& line : trace.Drain())
    EXPECT_EQ(std::string::npos, line.find("OS info")) << line;
  platform::SetOsVersionQueryFailsForTesting(false);
  platform::SetOsVersionRecordForTesting(nullptr);
}

}  // namespace
}  // namespace morva
