// regtool: reads and writes registry values from the command line, so that
// two processes can be shown to share the store.
//
//   regtool set-dword  KEY NAME NUMBER
//   regtool set-string KEY NAME TEXT
//   regtool get-dword  KEY NAME          prints the number
//   regtool get-string KEY NAME          prints the text (UTF-8)
//   regtool delete     KEY NAME
//   regtool fill       KEY PREFIX COUNT  writes PREFIX0..PREFIX<COUNT-1> = i
//   regtool check      KEY PREFIX COUNT  verifies what fill wrote
//
// KEY is a full key path such as "HKCU\Software\Orvane\Test". Exit status 0
// on success, 1 when an operation failed (its HRESULT is printed), 2 for a
// bad command line.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vesk/base/regkey.h"
#include "vesk/base/stringencode.h"

namespace {

using vesk_base::HRESULT;
using vesk_base::RegKey;

constexpr char kUsage[] =
    "usage: regtool set-dword  KEY NAME NUMBER    sets a number (decimal, 0x hex or 0 octal)\n"
    "       regtool set-string KEY NAME TEXT      sets a text\n"
    "       regtool get-dword  KEY NAME           prints the number\n"
    "       regtool get-string KEY NAME           prints the text (UTF-8)\n"
    "       regtool delete     KEY NAME           deletes the value\n"
    "       regtool fill       KEY PREFIX COUNT   writes PREFIX0..PREFIX<COUNT-1> = i\n"
    "       regtool check      KEY PREFIX COUNT   verifies what fill wrote\n"
    "KEY is a full key path such as \"HKCU\\Software\\Orvane\\Test\".\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

bool ParseNumber(const char* text, uint32_t* value) {
  char* end = nullptr;
  errno = 0;
  unsigned long long parsed = strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || parsed > UINT32_MAX ||
      text[0] == '-') {
    return false;
  }
  *value = static_cast<uint32_t>(parsed);
  return true;
}

int Report(const char* what, HRESULT hr) {
  if (vesk_base::HResultSucceeded(hr)) return 0;
  fprintf(stderr, "%s failed: hr=0x%08" PRIX32 "\n", what,
          static_cast<uint32_t>(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 4) return Usage();
  const std::string command = argv[1];
  const std::u16string key = vesk_base::ToUtf16(argv[2]);
  const std::u16string name = vesk_base::ToUtf16(argv[3]);

  if (command == "set-dword" && argc == 5) {
    uint32_t value = 0;
    if (!ParseNumber(argv[4], &value)) return Usage();
    return Report("set", RegKey::SetValueStatic(key.c_str(), name.c_str(),
                                                value));
  }
  if (command == "set-string" && argc == 5) {
    const std::u16string text = vesk_base::ToUtf16(argv[4]);
    return Report("set", RegKey::SetValueStatic(key.c_str(), name.c_str(),
                                                text.c_str()));
  }
  if (command == "get-dword" && argc == 4) {
    uint32_t value = 0;
    HRESULT hr = RegKey::GetValueStatic(key.c_str(), name.c_str(), &value);
    if (vesk_base::HResultSucceeded(hr)) printf("%" PRIu32 "\n", value);
    return Report("get", hr);
  }
  if (command == "get-string" && argc == 4) {
    std::u16string text;
    HRESULT hr = RegKey::GetValueStatic(key.c_str(), name.c_str(), &text);
    if (vesk_base::HResultSucceeded(hr)) {
      printf("%s\n", vesk_base::ToUtf8(text.data(), text.size()).c_str());
    }
    return Report("get", hr);
  }
  if (command == "delete" && argc == 4) {
    return Report("delete",
                  RegKey::DeleteValueStatic(key.c_str(), name.c_str()));
  }
  if ((command == "fill" || command == "check") && argc == 5) {
    uint32_t count = 0;
    if (!ParseNumber(argv[4], &count)) return Usage();
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const std::u16string value_name =
          name + vesk_base::ToUtf16(std::to_string(i));
      if (command == "fill") {
        HRESULT hr = RegKey::SetValueStatic(key.c_str(), value_name.c_str(), i);
        if (Report("set", hr) != 0) return 1;
        continue;
      }
      uint32_t value = 0;
      HRESULT hr =
          RegKey::GetValueStatic(key.c_str(), value_name.c_str(), &value);
      if (!vesk_base::HResultSucceeded(hr) || value != i) ++wrong;
    }
    if (command == "check") {
      printf("%" PRIu32 " of %" PRIu32 " values missing or wrong\n", wrong,
             count);
      return wrong == 0 ? 0 : 1;
    }
    return 0;
  }
  return Usage();
}
