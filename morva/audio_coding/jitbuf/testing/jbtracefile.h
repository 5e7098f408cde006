// Packet traces for the jitter buffer's tools, tests and benchmarks: a line
// per 20 ms packet, "seq send_ms arrival_ms" ("-" for a lost packet), in
// sequence order (make_jbtraces.py writes them), and the trace's ideal.
#ifndef MORVA_AUDIO_CODING_JITBUF_TESTING_JBTRACEFILE_H_
#define MORVA_AUDIO_CODING_JITBUF_TESTING_JBTRACEFILE_H_

#include <string>
#include <vector>

namespace jitbuf_testing {

struct JbTracePacket {
  int seq = 0;
  int send_ms = 0;
  int arrival_ms = -1;  // -1: lost
};

// What the best fixed playout could have done with a trace.
struct JbTraceIdeal {
  double loss_rate = 0;
  int iat95 = 1;    // the 95 % quantile of the inter-arrival time, in packets
  int iat9995 = 1;  // the 99.95 % quantile
  int d95_ms = 0;   // least fixed delay beyond the fastest packet's keeping 95 % in time
  int d100_ms = 0;  // ... keeping all
};

class JbTraceFile {
 public:
  // Reads |path|; false with |error| set for a missing file or a malformed
  // line (its number and text are named).
  bool Read(const std::string& path, std::string* error);
  // The same from text.
  bool Parse(const std::string& text, std::string* error);

  const std::vector<JbTracePacket>& packets() const { return packets_; }
  JbTraceIdeal Ideal() const;

 private:
  std::vector<JbTracePacket> packets_;
};

}  // namespace jitbuf_testing

#endif  // MORVA_AUDIO_CODING_JITBUF_TESTING_JBTRACEFILE_H_
