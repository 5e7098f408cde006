/*
 * Gathers processor, memory and display adapter facts from system calls, CPU instructions and text
 * files of the kernel. The file readers share one path: read the text whole, trim it, then parse
 * it strictly, so that stray characters make a value fail instead of being half read. The topology
 * and display readers take their root folder as a parameter and walk numbered entries in it.
 * Nothing is cached, so each call reads the system afresh.
 */
#include "platform/sysinfo.h"

#include <sched.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

namespace {

namespace fs = std::filesystem;

// Reads a small text file whole; false when it cannot be opened.
bool ReadTextFile(const fs::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream content;
  // An empty file sets the fail bit on |content| only, so it still counts as read and gives an
  // empty text.
  content << in.rdbuf();
  *text = content.str();
  return !in.bad();
}

std::string TrimSysinfoText(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) {
    return std::string();
  }
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Parses the whole of |text| as a number in |base|, at most |max|.
bool ParseNumber(const std::string& text, int base, uint64_t max,
                 uint64_t* value) {
  // strtoull would skip a leading blank and accept a sign, and "-1" would wrap to a huge value.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
    return false;
  }
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success. The end pointer then rejects
  // trailing characters, as in "12x".
  errno = 0;
  unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
  if (errno == ERANGE || end != text.c_str() + text.size() || parsed > max) {
    return false;
  }
  *value = parsed;
  return true;
}

// The number N of an entry named |prefix| followed by decimal digits only.
bool NumberedEntry(const std::string& name, const std::string& prefix,
                   uint64_t* number) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix)) {
    return false;
  }
  const std::string digits = name.substr(prefix.size());
  // With the prefix "card", "card0" gives 0 while "card0-HDMI-A-1" is refused.
  if (digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  return ParseNumber(digits, 10, UINT32_MAX, number);
}

// Entries of |root| named |prefix|N, in increasing N.
std::vector<std::pair<uint64_t, fs::path>> NumberedEntries(
    const std::string& root, const std::string& prefix) {
  std::vector<std::pair<uint64_t, fs::path>> entries;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  // A missing or unreadable folder gives the same empty list as one without matches.
  if (ec) {
    return entries;
  }
  for (const fs::directory_entry& entry : it) {
    uint64_t number = 0;
    if (NumberedEntry(entry.path().filename().string(), prefix, &number)) {
      entries.emplace_back(number, entry.path());
    }
  }
  // Sorts by number, not by name, so "cpu2" comes before "cpu10".
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool ReadNumberFile(const fs::path& path, int base, uint64_t max,
                    uint64_t* value) {
  std::string text;
  if (!ReadTextFile(path, &text)) {
    return false;
  }
  text = TrimSysinfoText(text);
  // "0x8086" is parsed as "8086" in base 16, giving 32902.
  if (base == 16 && text.size() > 2 && text[0] == '0' &&
      (text[1] == 'x' || text[1] == 'X')) {
    text = text.substr(2);
  }
  return ParseNumber(text, base, max, value);
}

// "a.b.c.d" (one to four numbers of 16 bits) packed most significant first.
bool ParseDriverVersion(const std::string& text, uint32_t* high,
                        uint32_t* low) {
  uint64_t words[4] = {0, 0, 0, 0};
  size_t count = 0;
  std::string rest = text;
  while (true) {
    size_t dot = rest.find('.');
    // The count is tested first, so a fifth part never reaches past the array. An empty part, as
    // in "1..2" or after a final dot, fails in ParseNumber. "535.129.3" fills 535, 129, 3, 0: high
    // is 535 * 65536 + 129 = 35061889 and low is 3 * 65536 = 196608.
    if (count == 4 ||
        !ParseNumber(rest.substr(0, dot), 10, 0xFFFF, &words[count])) {
      return false;
    }
    ++count;
    if (dot == std::string::npos) {
      break;
    }
    rest = rest.substr(dot + 1);
  }
  *high = static_cast<uint32_t>(words[0] << 16 | words[1]);
  *low = static_cast<uint32_t>(words[2] << 16 | words[3]);
  return true;
}

}  // namespace

int LogicalProcessorCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure; callers get at least 1.
  return count > 0 ? static_cast<int>(count) : 1;
}

int AffinityProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails, among other cases, when the kernel's mask is larger than cpu_set_t; the online
  // count then stands in.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) {
    return LogicalProcessorCount();
  }
  int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

// Accepts a plain byte count or one with a single K, M or G: "32K" gives 32768 and "512" gives
// 512. |*bytes| is written only on success.
bool ParseCacheSize(const std::string& text, int64_t* bytes) {
  std::string digits = TrimSysinfoText(text);
  uint64_t scale = 1;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'K':
        scale = 1024;
        break;
      case 'M':
        scale = 1024 * 1024;
        break;
      case 'G':
        scale = 1024 * 1024 * 1024;
        break;
      default:
        break;
    }
    if (scale != 1) {
      digits.pop_back();
    }
  }
  uint64_t value = 0;
  // Bounded so that the product stays far inside 63 bits.
  if (!ParseNumber(digits, 10, 1ULL << 32, &value)) {
    return false;
  }
  *bytes = static_cast<int64_t>(value * scale);
  return true;
}

bool ReadProcessorTopology(const std::string& cpu_root,
                           ProcessorTopology* topology) {
  const auto cpus = NumberedEntries(cpu_root, "cpu");
  if (cpus.empty()) {
    return false;
  }
  // Hardware threads of one core share a package and core id, so the set counts them once: four
  // processors with core ids 0, 1, 0, 1 in one package make two cores. The package belongs to the
  // key because core ids may repeat between packages.
  std::set<std::pair<uint64_t, uint64_t>> cores;
  int64_t largest_cache = 0;
  for (const auto& [number, path] : cpus) {
    uint64_t package = 0;
    uint64_t core = 0;
    // A processor without readable ids adds no core, yet its caches are still looked at. The
    // result can therefore be true with 0 cores.
    if (ReadNumberFile(path / "topology" / "physical_package_id", 10,
                       UINT32_MAX, &package) &&
        ReadNumberFile(path / "topology" / "core_id", 10, UINT32_MAX,
                       &core)) {
      cores.emplace(package, core);
    }
    for (const auto& [index, cache] :
         NumberedEntries((path / "cache").string(), "index")) {
      std::string text;
      int64_t size = 0;
      if (ReadTextFile(cache / "size", &text) && ParseCacheSize(text, &size)) {
        largest_cache = std::max(largest_cache, size);
      }
    }
  }
  topology->cores = static_cast<int>(cores.size());
  topology->largest_cache = largest_cache;
  return true;
}

bool CpuId(uint32_t leaf, CpuIdRegisters* regs) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Leaves with sub-leaves (7 among them) read ECX as the sub-leaf.
  if (__get_cpuid_count(leaf, 0, &eax, &ebx, &ecx, &edx) == 0) {
    return false;
  }
  regs->eax = eax;
  regs->ebx = ebx;
  regs->ecx = ecx;
  regs->edx = edx;
  return true;
#else
  (void)leaf;
  (void)regs;
  return false;
#endif
}

bool ReadSavedStateMask(uint64_t* mask) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  // OSXSAVE (leaf 1, ECX bit 27): the system enabled the instruction.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & (1u << 27)) == 0) {
    return false;
  }
  unsigned int low = 0, high = 0;
  // ECX = 0 selects the register XCR0, whose halves come back in EDX and EAX.
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  *mask = (static_cast<uint64_t>(high) << 32) | low;
  return true;
#else
  (void)mask;
  return false;
#endif
}

bool ReadCpuMhz(const std::string& path, bool* opened, int* mhz) {
  std::ifstream in(path);
  // Lets a caller tell a file that would not open from one without a usable line; |opened| may be
  // null.
  if (opened) *opened = static_cast<bool>(in);
  if (!in) {
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    // The first line with this prefix decides: if its value is malformed, the function fails
    // without trying later ones.
    if (line.compare(0, 7, "cpu MHz") != 0) {
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      return false;
    }
    const std::string text = TrimSysinfoText(line.substr(colon + 1));
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    // Written as a negated range so that NaN, which strtod accepts, is refused too. A value such
    // as 2399.998 is then rounded to 2400.
    if (text.empty() || end != text.c_str() + text.size() || errno ||
        !(value > 0 && value < 1e6)) {
      return false;
    }
    *mhz = static_cast<int>(std::lround(value));
    return true;
  }
  return false;
}

bool ReadPhysicalMemory(uint64_t* bytes) {
  struct sysinfo info;
  if (sysinfo(&info) != 0) {
    return false;
  }
  // totalram counts units of mem_unit bytes; a unit of 0 is taken as plain bytes.
  const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  *bytes = static_cast<uint64_t>(info.totalram) * unit;
  return true;
}

bool ReadDisplayAdapter(const std::string& drm_root, DisplayAdapter* adapter) {
  std::error_code tree_error;
  // A missing tree is no error here and leads to "no adapter" below; an error means the question
  // could not be answered, so the call fails.
  const bool tree = fs::exists(drm_root, tree_error);
  if (tree_error) {
    return false;
  }
  if (tree) {
    // Opened only to see whether it can be listed. NumberedEntries hides such an error, and an
    // unreadable tree would otherwise pass for a machine without graphics.
    fs::directory_iterator readable(drm_root, tree_error);
    if (tree_error) {
      return false;
    }
  }
  const auto cards = NumberedEntries(drm_root, "card");
  if (cards.empty()) {
    // A machine without graphics (a server, a virtual machine): the kernel
    // shows no display tree, or one without a card.
    *adapter = DisplayAdapter();
    adapter->present = false;
    return true;
  }
  for (const auto& [number, path] : cards) {
    const fs::path device = path / "device";
    uint64_t vendor = 0;
    uint64_t id = 0;
    // The lowest-numbered card with both ids readable wins. If cards exist but none qualifies, the
    // function returns false and leaves |*adapter| alone.
    if (!ReadNumberFile(device / "vendor", 16, UINT32_MAX, &vendor) ||
        !ReadNumberFile(device / "device", 16, UINT32_MAX, &id)) {
      continue;
    }
    DisplayAdapter result;
    result.name = path.filename().string();
    result.vendor_id = static_cast<uint32_t>(vendor);
    result.device_id = static_cast<uint32_t>(id);
    std::error_code ec;
    // The last part of the link's target is the driver's name. Without the link, or without a
    // version that parses, the card is still reported and those fields keep their defaults.
    fs::path driver = fs::read_symlink(device / "driver", ec);
    if (!ec) {
      result.driver = driver.filename().string();
      std::string version;
      if (ReadTextFile(device / "driver" / "module" / "version", &version)) {
        uint32_t high = 0;
        uint32_t low = 0;
        if (ParseDriverVersion(TrimSysinfoText(version), &high, &low)) {
          result.version_high = high;
          result.version_low = low;
        }
      }
    }
    *adapter = result;
    return true;
  }
  return false;
}

}  // namespace platform
