// Test support: reads a dump of the media layer or of the engines from the
// published rtpplay layout (first line, 16-byte file header, records of an
// 8-byte header and the recorded bytes, big-endian), independently of the
// writers.

#ifndef MORVA_SYSTEM_RTPDUMP_TESTUTIL_H_
#define MORVA_SYSTEM_RTPDUMP_TESTUTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace morva {

struct DumpRecord {
  size_t record_length;
  size_t packet_length;
  uint32_t offset;
  std::string data;
};

inline uint32_t DumpField(const std::string& s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// False for a file that does not follow the layout to its last byte.
inline bool ReadDump(const std::string& file, std::vector<DumpRecord>* records) {
  // The media layer's writer names an address in its first line; the
  // engines' writer leaves a blank in its place.
  size_t at = 0;
  for (const std::string line : {"#!rtpplay1.0 0.0.0.0/0\n", "#!rtpplay1.0 \n"}) {
    if (file.compare(0, line.size(), line) == 0) {
      at = line.size() + 16;
      break;
    }
  }
  if (at == 0) return false;
  if (file.size() < at) return false;
  while (at < file.size()) {
    if (file.size() - at < 8) return false;
    DumpRecord r{DumpField(file, at, 2), DumpField(file, at + 2, 2), DumpField(file, at + 4, 4),
                 ""};
    if (r.record_length < 8 || file.size() - at < r.record_length) return false;
    r.data = file.substr(at + 8, r.record_length - 8);
    records->push_back(r);
    at += r.record_length;
  }
  return true;
}

}  // namespace morva

#endif  // MORVA_SYSTEM_RTPDUMP_TESTUTIL_H_
