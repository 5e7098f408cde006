// Trace levels and the interface that receives formatted engine trace lines.
#ifndef MORVA_SYSTEM_TRACECALLBACK_H_
#define MORVA_SYSTEM_TRACECALLBACK_H_

#include <cstdint>

namespace morva {

// Levels are single bits; a line carries exactly one of them and passes when
// it shares a bit with the process-wide level filter.
enum TraceLevel : uint32_t {
  kTraceNone = 0x0000,
  kTraceStateInfo = 0x0001,
  kTraceWarning = 0x0002,
  kTraceError = 0x0004,
  kTraceCritical = 0x0008,
  kTraceApiCall = 0x0010,
  kTraceModuleCall = 0x0020,
  kTraceDefault = 0x00FF,  // the initial filter (0x40 and 0x80 are unused)
  kTraceMemory = 0x0100,
  kTraceTimer = 0x0200,
  kTraceStream = 0x0400,
  kTraceDebug = 0x0800,
  kTraceDebugInfo = 0x1000,
  kTraceAll = 0xFFFF,
};

// Receives every line the trace writer hands out, on the writer thread
// "Trace", in the order the lines were queued. For a normal line |length|
// counts the terminating zero; for the "WARNING MISSING TRACE MESSAGES" line it
// does not.
class TraceCallback {
 public:
  virtual void OnTraceLine(TraceLevel level, const char* traceString,
                           int length) = 0;

  // The levels whose lines this receiver does anything with. While no trace
  // file is open, a line of another level is neither formatted nor queued,
  // since nothing would see it. Read when the callback is set and each time
  // the level filter is set, so a receiver whose answer changes sets the
  // filter again afterwards. Every level unless overridden.
  virtual uint32_t LevelsWanted() const { return kTraceAll; }

 protected:
  virtual ~TraceCallback() {}
};

}  // namespace morva

#endif  // MORVA_SYSTEM_TRACECALLBACK_H_
