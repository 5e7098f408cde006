// The trace instance: two banks of preallocated line slots filled by callers
// and emptied by the writer thread "Trace" into the callback and the file.
#ifndef MORVA_SYSTEM_TRACEIMPL_H_
#define MORVA_SYSTEM_TRACEIMPL_H_

#include <atomic>
#include <cstdint>

#include "morva/system/trace.h"

namespace morva {

class CriticalSectionWrapper;
class EventWrapper;
class FileWrapper;
class ThreadWrapper;

// Lines per bank, line buffer size and rows per trace file.
constexpr uint16_t kTraceMaxQueue = 8000;
constexpr int kTraceMaxMessageSize = 256;
constexpr uint32_t kTraceMaxFileRows = 100000;
// Longest file name (bytes, terminating zero included).
constexpr int kTraceMaxFileNameSize = 1024;

class TraceImpl : public Trace {
 public:
  // Makes the platform's implementation (with its writer thread running).
  static TraceImpl* CreateInstance();

  virtual ~TraceImpl();

  int32_t SetTraceFileImpl(const char* fileNameUTF8, bool addFileCounter);
  int32_t SetTraceCallbackImpl(TraceCallback* callback);

  // Builds the line from its five parts and queues it. |msg| may be null.
  void AddImpl(TraceLevel level, TraceModule module, int32_t id,
               const char* msg);

  bool TraceCheck(TraceLevel level) const;
  // Whether a line of |level| reaches anything: it passes the filter, and a
  // trace file is open, no callback is set yet (the queue keeps lines for a
  // later one) or the callback wants the level.
  bool Wanted(TraceLevel level) const;
  // Asks the callback again which levels it wants (see
  // TraceCallback::LevelsWanted).
  void RefreshCallbackLevels();

  // The level field, the module field and the thread id field; the number of
  // characters written into |traceMessage|.
  static int32_t AddLevel(char* traceMessage, TraceLevel level);
  static int32_t AddModuleAndId(char* traceMessage, TraceModule module,
                                int32_t id);
  static int32_t AddThreadId(char* traceMessage);
  // Copies the message, cut so that a line feed and a terminating zero still
  // fit after |written| characters; the copied length plus 1.
  static int32_t AddMessage(char* traceMessage, const char* msg,
                            int32_t written);

  // Counter names: "trace.txt" -> "trace_1.txt" (first), "trace_1.txt" ->
  // "trace_2.txt" (next). False when the result would not fit.
  static bool CreateFileName(const char* fileNameUTF8,
                             char fileNameWithCounterUTF8[kTraceMaxFileNameSize],
                             uint32_t newCount);
  static bool UpdateFileName(const char* fileNameUTF8,
                             char fileNameWithCounterUTF8[kTraceMaxFileNameSize],
                             uint32_t newCount);

  // One pass of the writer thread: wait for the event (up to 1000 ms), empty
  // the queue or flush the file. Always true.
  bool Process();

  // Empties the active bank into the callback and the file.
  void WriteToFile();

 protected:
  // With |startWriter| false no writer thread runs, so tests drive
  // Process()/WriteToFile() themselves and fill the banks deterministically.
  explicit TraceImpl(bool startWriter = true);

  // Ends the writer thread after giving it a last chance to write. The most
  // derived class calls this from its destructor, so that the writer never
  // calls the formatting operations of a half-destroyed object.
  void StopWriter();

  // The 22-character time field; the number of characters written.
  virtual int32_t FormatTime(char* traceMessage, TraceLevel level) = 0;
  // The build line and the date-and-time line; their lengths including the
  // terminating zero.
  virtual int32_t FormatBuildInfo(char* traceMessage) const = 0;
  virtual int32_t FormatDateTime(char* traceMessage) = 0;

 private:
  static bool Run(void* obj);
  void AddMessageToList(const char traceMessage[kTraceMaxMessageSize],
                        uint16_t length, TraceLevel level);
  // Keeps the current callback's LevelsWanted(); under the interface lock.
  void StoreCallbackLevels();

  CriticalSectionWrapper* _critsectInterface;
  // Changed under the interface lock; read without it when a full bank has to
  // decide between dropping and compacting.
  std::atomic<TraceCallback*> _callback;
  // The callback's LevelsWanted(), kept here so that callers never call into
  // a callback that may be going away; every level without a callback.
  std::atomic<uint32_t> _callbackLevels;
  uint32_t _rowCountText;
  uint32_t _fileCountText;
  FileWrapper& _traceFile;
  ThreadWrapper& _thread;
  EventWrapper& _event;
  bool _writerStopped;
  // Whether the trace file is open, kept beside the file for the same reason.
  std::atomic<bool> _fileOpen;

  CriticalSectionWrapper* _critsectArray;
  uint16_t _nextFreeIdx[2];
  TraceLevel _level[2][kTraceMaxQueue];
  uint16_t _length[2][kTraceMaxQueue];
  char* _messageQueue[2][kTraceMaxQueue];
  uint8_t _activeQueue;
  char* _buffers;  // the block that holds all line buffers
};

}  // namespace morva

#endif  // MORVA_SYSTEM_TRACEIMPL_H_
