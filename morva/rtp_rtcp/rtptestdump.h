// For the receive-side tests: with VESK_RTP_FED_DUMP naming a folder, every
// packet a test feeds in is appended there as a text2pcap hex dump
// (<kind>.txt), with one line of what our parser read in <kind>_fields.txt,
// so that an independent dissector can check the same bytes.
#ifndef MORVA_RTP_RTCP_RTPTESTDUMP_H_
#define MORVA_RTP_RTCP_RTPTESTDUMP_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace morva {

inline void DumpFedPacket(const char* kind, const uint8_t* data, size_t length,
                          const std::string& fields) {
  const char* dir = std::getenv("VESK_RTP_FED_DUMP");
  if (dir == nullptr || *dir == '\0' || length == 0) return;
  const std::string base = std::string(dir) + "/" + kind;
  if (FILE* f = std::fopen((base + ".txt").c_str(), "a")) {
    for (size_t i = 0; i < length; ++i) {
      if (i % 16 == 0) std::fprintf(f, "%s%06zx", i ? "\n" : "", i);
      std::fprintf(f, " %02x", data[i]);
    }
    std::fprintf(f, "\n\n");
    std::fclose(f);
  }
  if (FILE* f = std::fopen((base + "_fields.txt").c_str(), "a")) {
    std::fprintf(f, "%s\n", fields.c_str());
    std::fclose(f);
  }
}

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPTESTDUMP_H_
