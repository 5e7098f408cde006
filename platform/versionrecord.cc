#include "platform/versionrecord.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// The product's string table. The version keeps the comma-and-blank form of
// the record it stands for; readers normalise it.
struct RecordValue {
  const char16_t* name;
  const char16_t* text;
};
constexpr char16_t kStringTable[] = u"StringFileInfo\\040904b0";
constexpr RecordValue kRecordValues[] = {
    {u"CompanyName", u"Orvane"},
    {u"FileDescription", u"Orvane Vesk Plugin"},
    {u"ProductName", u"Orvane Vesk Plugin"},
    {u"ProductVersion", u"3, 3, 3, 8675"},
    {u"FileVersion", u"3, 3, 3, 8675"},
};

// Layout of the record: "VSVR", the total byte count and the number of
// values, then per value the character count of its full sub-block path, the
// path, the character count of its text (with the NUL) and the text, all
// counts 32-bit in host order and the characters UTF-16.
constexpr char kMagic[4] = {'V', 'S', 'V', 'R'};
constexpr size_t kHeaderBytes = 12;

std::atomic<VersionRecordCall> g_failure{VersionRecordCall::kNone};

bool Failing(VersionRecordCall call) { return g_failure.load() == call; }

void AppendCount(std::vector<uint8_t>* out, uint32_t count) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&count);
  out->insert(out->end(), bytes, bytes + sizeof(count));
}

void AppendText(std::vector<uint8_t>* out, const std::u16string& text) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  out->insert(out->end(), bytes, bytes + text.size() * sizeof(char16_t));
}

const std::vector<uint8_t>& Record() {
  static const std::vector<uint8_t>* record = [] {
    auto* out = new std::vector<uint8_t>(kMagic, kMagic + 4);
    AppendCount(out, 0);
    AppendCount(out, sizeof(kRecordValues) / sizeof(kRecordValues[0]));
    for (const RecordValue& value : kRecordValues) {
      std::u16string path = std::u16string(kStringTable) + u"\\" + value.name;
      std::u16string text = std::u16string(value.text) + u'\0';
      AppendCount(out, static_cast<uint32_t>(path.size()));
      AppendText(out, path);
      AppendCount(out, static_cast<uint32_t>(text.size()));
      AppendText(out, text);
    }
    uint32_t total = static_cast<uint32_t>(out->size());
    memcpy(out->data() + 4, &total, sizeof(total));
    return out;
  }();
  return *record;
}

char16_t LowerAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A'))
                                  : c;
}

bool SamePath(const char16_t* stored, size_t count, const std::u16string& want) {
  if (count != want.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    if (LowerAscii(stored[i]) != LowerAscii(want[i])) return false;
  }
  return true;
}

bool ReadCount(const uint8_t* block, size_t total, size_t* offset,
               uint32_t* count) {
  if (total - *offset < sizeof(*count)) return false;
  memcpy(count, block + *offset, sizeof(*count));
  *offset += sizeof(*count);
  return true;
}

}  // namespace

bool GetModuleFileName(HMODULE module, std::string* path) {
  if (!path || Failing(VersionRecordCall::kModuleFileName)) return false;
  if (module) {
    Dl_info info;
    struct link_map* map = nullptr;
    if (::dladdr1(reinterpret_cast<const void*>(module), &info,
                  reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        info.dli_fbase != reinterpret_cast<void*>(module) || !map) {
      return false;
    }
    // Shared objects are named by the path they were loaded from; the main
    // program's entry has no name of its own.
    if (map->l_name && map->l_name[0]) {
      *path = map->l_name;
      return true;
    }
  }
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return false;
  path->assign(buffer, static_cast<size_t>(n));
  return true;
}

DWORD GetFileVersionInfoSize(const std::string& file) {
  if (Failing(VersionRecordCall::kFileVersionInfoSize)) return 0;
  // Every program and module of the product is built with the same record;
  // the file only has to exist.
  struct stat st;
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return 0;
  }
  return static_cast<DWORD>(Record().size());
}

bool GetFileVersionInfo(const std::string& file, DWORD size, void* data) {
  if (!data || Failing(VersionRecordCall::kFileVersionInfo)) return false;
  struct stat st;
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  const std::vector<uint8_t>& record = Record();
  if (size < record.size()) return false;
  memcpy(data, record.data(), record.size());
  return true;
}

bool VerQueryValue(const void* block, const std::u16string& sub_block,
                   const char16_t** value, uint32_t* length) {
  if (!block || !value || !length || Failing(VersionRecordCall::kQueryValue)) {
    return false;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  if (memcmp(bytes, kMagic, sizeof(kMagic)) != 0) return false;
  uint32_t total = 0;
  uint32_t values = 0;
  memcpy(&total, bytes + 4, sizeof(total));
  memcpy(&values, bytes + 8, sizeof(values));
  if (total < kHeaderBytes) return false;
  size_t offset = kHeaderBytes;
  for (uint32_t i = 0; i < values; ++i) {
    uint32_t path_chars = 0;
    uint32_t text_chars = 0;
    if (!ReadCount(bytes, total, &offset, &path_chars) ||
        (total - offset) / sizeof(char16_t) < path_chars) {
      return false;
    }
    const char16_t* path =
        reinterpret_cast<const char16_t*>(bytes + offset);
    offset += path_chars * sizeof(char16_t);
    if (!ReadCount(bytes, total, &offset, &text_chars) ||
        (total - offset) / sizeof(char16_t) < text_chars) {
      return false;
    }
    const char16_t* text = reinterpret_cast<const char16_t*>(bytes + offset);
    offset += text_chars * sizeof(char16_t);
    if (SamePath(path, path_chars, sub_block)) {
      *value = text;
      *length = text_chars;
      return true;
    }
  }
  return false;
}

void SetVersionRecordFailureForTesting(VersionRecordCall call) {
  g_failure.store(call);
}

}  // namespace platform
