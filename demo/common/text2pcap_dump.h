// One packet as text2pcap reads it: a time line (seconds since |start|),
// then the bytes in rows of 16 at their offsets.
#ifndef DEMO_COMMON_TEXT2PCAP_DUMP_H_
#define DEMO_COMMON_TEXT2PCAP_DUMP_H_

#include <chrono>
#include <cstddef>
#include <cstdio>

inline void Text2pcapDumpPacket(FILE* dump, std::chrono::steady_clock::time_point start,
                                const char* data, size_t length) {
  const double t =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(dump, "00:00:%09.6f\n", t);
  for (size_t i = 0; i < length; ++i) {
    if (i % 16 == 0) std::fprintf(dump, "%s%06zx", i ? "\n" : "", i);
    std::fprintf(dump, " %02x", static_cast<unsigned char>(data[i]));
  }
  std::fprintf(dump, "\n");
}

#endif  // DEMO_COMMON_TEXT2PCAP_DUMP_H_
