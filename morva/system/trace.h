// The engines' process-wide trace facility: a static facade over one
// reference-counted instance that formats lines on the calling thread and
// writes them from its own thread to a file and/or a callback.
#ifndef MORVA_SYSTEM_TRACE_H_
#define MORVA_SYSTEM_TRACE_H_

#include <cstdint>

#include "morva/system/tracecallback.h"

namespace morva {

// Module ids as they appear in the 25-character module field of a line.
enum TraceModule : int32_t {
  kTraceUndefined = 0,
  kTraceVoice = 1,
  kTraceVideo = 2,
  kTraceUtility = 3,
  kTraceRtpRtcp = 4,
  kTraceTransport = 5,
  kTraceSrtp = 6,
  kTraceAudioCoding = 7,
  kTraceAudioMixerServer = 8,
  kTraceAudioMixerClient = 9,
  kTraceFile = 10,
  kTraceAudioProcessing = 11,
  kTraceVideoCoding = 16,
  kTraceVideoMixer = 17,
  kTraceAudioDevice = 18,
  kTraceVideoRenderer = 20,
  kTraceVideoCapture = 21,
  kTraceVideoProcessing = 22,
};

class TraceImpl;

class Trace {
 public:
  // Takes one reference on the process-wide instance; the first creates it.
  // Every CreateTrace is balanced by one ReturnTrace; the last one destroys
  // the instance.
  static void CreateTrace();
  static void ReturnTrace();

  // The level mask works with or without an instance. Both return 0.
  static int32_t SetLevelFilter(uint32_t filter);
  static int32_t LevelFilter(uint32_t& filter);

  // Opens |fileNameUTF8| (truncated) as the trace file; with |addFileCounter|
  // the name gets "_1" before its extension and rotation moves on to "_2"...
  // A null name closes the current file. 0, or -1 without an instance or when
  // the file cannot be opened.
  static int32_t SetTraceFile(const char* fileNameUTF8,
                              bool addFileCounter = false);

  // Sets (or with null clears) the callback; 0, or -1 without an instance.
  static int32_t SetTraceCallback(TraceCallback* callback);

  // Writes one line when the level passes the filter and an instance exists.
  // The message is cut so that the whole line with its line feed fits in 256
  // bytes. |id| is (engine id << 16) + channel id, or -1.
  static void Add(TraceLevel level, TraceModule module, int32_t id,
                  const char* format, ...)
      __attribute__((format(printf, 4, 5)));

 private:
  friend class TraceImpl;

  // The instance with a reference taken, or null when the level is filtered
  // out, there is no instance, or it is going away. Release with
  // ReturnTrace().
  static TraceImpl* TraceInstance(TraceLevel level);
};

}  // namespace morva

#endif  // MORVA_SYSTEM_TRACE_H_
