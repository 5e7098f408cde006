// Time stamps and the file header lines of the trace on this platform.
#ifndef MORVA_SYSTEM_TRACELINUX_H_
#define MORVA_SYSTEM_TRACELINUX_H_

#include <atomic>
#include <cstdint>

#include "morva/system/traceimpl.h"

namespace morva {

class TraceLinux : public TraceImpl {
 public:
  explicit TraceLinux(bool startWriter = true);
  ~TraceLinux() override;

  int32_t FormatTime(char* traceMessage, TraceLevel level) override;
  int32_t FormatBuildInfo(char* traceMessage) const override;
  int32_t FormatDateTime(char* traceMessage) override;

 private:
  // Tick counts of the previous APICALL line and of the previous line of any
  // other level. Races only give a wrong gap, which the range test zeroes.
  std::atomic<uint32_t> _prevAPITickCount;
  std::atomic<uint32_t> _prevTickCount;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_TRACELINUX_H_
