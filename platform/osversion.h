// The operating-system version record behind the version queries of the
// audio backends (version checks and the system line of the trace). One
// record answers every query; tests put their own record in its place.
#ifndef PLATFORM_OSVERSION_H_
#define PLATFORM_OSVERSION_H_

#include <cstdint>
#include <string>

namespace platform {

enum class ProcessorArchitecture { kUnknown, kX86, kX64, kItanium };

// Product types of the original version record.
constexpr uint8_t kProductWorkstation = 1;
constexpr uint8_t kProductDomainController = 2;
constexpr uint8_t kProductServer = 3;

// Suite bits of the original version record.
constexpr uint16_t kSuiteEnterprise = 0x0002;
constexpr uint16_t kSuiteDatacenter = 0x0080;
constexpr uint16_t kSuitePersonal = 0x0200;

struct OsVersionRecord {
  // False for systems outside the NT family (this machine).
  bool ntFamily = false;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  // The service-pack text ("Service Pack 1") and its numbers.
  std::string servicePack;
  uint16_t servicePackMajor = 0;
  uint16_t servicePackMinor = 0;
  uint8_t productType = 0;
  uint16_t suiteMask = 0;
  ProcessorArchitecture architecture = ProcessorArchitecture::kUnknown;
};

// Fills |record| with the version of the running system (or the test
// record); false when the query fails.
bool GetOsVersionRecord(OsVersionRecord* record);

// Test hook: while set, GetOsVersionRecord answers with a copy of |record|;
// null restores the system's record. SetOsVersionQueryFailsForTesting makes
// the query fail until cleared.
void SetOsVersionRecordForTesting(const OsVersionRecord* record);
void SetOsVersionQueryFailsForTesting(bool fails);

}  // namespace platform

#endif  // PLATFORM_OSVERSION_H_
