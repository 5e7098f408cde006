#include "morva/system/traceimpl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <chrono>
#include <atomic>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/filewrapper.h"
#include "morva/system/threadlinux.h"
#include "morva/system/threadwrapper.h"
#include "morva/system/tracelinux.h"

namespace morva {

namespace {

// The process-wide instance and its reference count. Taking and dropping a
// reference is a single atomic step; only creating and destroying the instance
// happen under |g_lifetime|, so that a last release and a new first reference
// racing each other can neither destroy the instance twice nor lose it.
std::mutex g_lifetime;
std::atomic<int32_t> g_refCount{0};
std::atomic<TraceImpl*> g_instance{nullptr};

std::atomic<uint32_t> g_levelFilter{kTraceDefault};

// Drops one reference; the last one destroys the instance.
void ReleaseReference() {
  int32_t count = g_refCount.load();
  do {
    if (count <= 0)
      return;  // unbalanced release: nothing to drop
  } while (!g_refCount.compare_exchange_weak(count, count - 1));
  if (count - 1 != 0)
    return;
  std::lock_guard<std::mutex> lock(g_lifetime);
  if (g_refCount.load() != 0)
    return;  // a new first reference took the instance over
  delete g_instance.exchange(nullptr);
}

const char kMissingMessages[] = "WARNING MISSING TRACE MESSAGES\n";
constexpr uint16_t kMissingMessagesLength = sizeof(kMissingMessages) - 1;

// The newest quarter survives when a bank overflows without a sink.
constexpr uint16_t kKeptOnCompaction = kTraceMaxQueue / 4;

// The start of the last path component, so that a dot or an underscore in a
// folder name is never taken for part of the file name.
const char* BaseName(const char* name) {
  const char* slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

// The position of the extension's dot in |name|, or its end.
size_t ExtensionPos(const char* name) {
  const char* base = BaseName(name);
  const char* dot = strrchr(base, '.');
  if (dot == nullptr || dot == base)
    return strlen(name);
  return static_cast<size_t>(dot - name);
}

}  // namespace

// ---- Trace facade ----------------------------------------------------------

void Trace::CreateTrace() {
  std::lock_guard<std::mutex> lock(g_lifetime);
  if (g_instance.load() == nullptr)
    g_instance.store(TraceImpl::CreateInstance());
  ++g_refCount;
}

void Trace::ReturnTrace() { ReleaseReference(); }

TraceImpl* Trace::TraceInstance(TraceLevel level) {
  if (level != kTraceAll && (level & g_levelFilter.load()) == 0)
    return nullptr;
  if (g_refCount.load() == 0)
    return nullptr;
  if (++g_refCount == 1) {
    // The instance is going away.
    ReleaseReference();
    return nullptr;
  }
  TraceImpl* instance = g_instance.load();
  if (instance == nullptr)
    ReleaseReference();
  return instance;
}

int32_t Trace::SetLevelFilter(uint32_t filter) {
  g_levelFilter.store(filter);
  TraceImpl* trace = TraceInstance(kTraceAll);
  if (trace != nullptr) {
    trace->RefreshCallbackLevels();
    ReleaseReference();
  }
  return 0;
}

int32_t Trace::LevelFilter(uint32_t& filter) {
  filter = g_levelFilter.load();
  return 0;
}

int32_t Trace::SetTraceFile(const char* fileNameUTF8, bool addFileCounter) {
  TraceImpl* trace = TraceInstance(kTraceAll);
  if (trace == nullptr)
    return -1;
  const int32_t result = trace->SetTraceFileImpl(fileNameUTF8, addFileCounter);
  ReleaseReference();
  return result;
}

int32_t Trace::SetTraceCallback(TraceCallback* callback) {
  TraceImpl* trace = TraceInstance(kTraceAll);
  if (trace == nullptr)
    return -1;
  const int32_t result = trace->SetTraceCallbackImpl(callback);
  ReleaseReference();
  return result;
}

void Trace::Add(TraceLevel level, TraceModule module, int32_t id,
                const char* format, ...) {
  TraceImpl* trace = TraceInstance(level);
  if (trace == nullptr)
    return;
  if (trace->Wanted(level)) {
    char message[kTraceMaxMessageSize] = {0};
    if (format != nullptr) {
      va_list args;
      va_start(args, format);
      // At most 255 characters and the terminating zero; longer text is cut.
      vsnprintf(message, sizeof(message), format, args);
      va_end(args);
    }
    trace->AddImpl(level, module, id, message);
  }
  ReleaseReference();
}

// ---- TraceImpl -------------------------------------------------------------

TraceImpl* TraceImpl::CreateInstance() { return new TraceLinux(); }

TraceImpl::TraceImpl(bool startWriter)
    : _critsectInterface(CriticalSectionWrapper::CreateCriticalSection()),
      _callback(nullptr),
      _callbackLevels(kTraceAll),
      _rowCountText(0),
      _fileCountText(0),
      _traceFile(*FileWrapper::Create()),
      _thread(*ThreadWrapper::CreateThread(TraceImpl::Run, this,
                                           kHighestPriority, "Trace")),
      _event(*EventWrapper::Create()),
      _writerStopped(false),
      _fileOpen(false),
      _critsectArray(CriticalSectionWrapper::CreateCriticalSection()),
      _nextFreeIdx(),
      _level(),
      _length(),
      _messageQueue(),
      _activeQueue(0),
      _buffers(nullptr) {
  if (startWriter) {
    unsigned int threadId = 0;
    _thread.Start(threadId);
  }
  // One block for all 16,000 line buffers: nothing is allocated per line.
  _buffers = new char[2 * kTraceMaxQueue * kTraceMaxMessageSize];
  memset(_buffers, 0, 2 * kTraceMaxQueue * kTraceMaxMessageSize);
  for (int bank = 0; bank < 2; ++bank) {
    for (int slot = 0; slot < kTraceMaxQueue; ++slot) {
      _messageQueue[bank][slot] =
          _buffers + (bank * kTraceMaxQueue + slot) * kTraceMaxMessageSize;
    }
  }
}

void TraceImpl::StopWriter() {
  if (_writerStopped)
    return;
  _writerStopped = true;
  // Give pending lines a chance to be written, then end the loop.
  _event.Set();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  _thread.SetNotAlive();
  _event.Set();
  _thread.Stop();
}

TraceImpl::~TraceImpl() {
  StopWriter();
  // Deleting the thread object waits for a writer that did not stop in time,
  // so the file, the locks and the buffers are never freed under it.
  delete &_thread;
  {
    CriticalSectionScoped lock(_critsectInterface);
    _traceFile.Flush();
    _traceFile.CloseFile();
  }
  delete &_event;
  delete &_traceFile;
  delete _critsectInterface;
  delete _critsectArray;
  delete[] _buffers;
}

bool TraceImpl::TraceCheck(TraceLevel level) const {
  return (level & g_levelFilter.load()) != 0;
}

bool TraceImpl::Wanted(TraceLevel level) const {
  if (!TraceCheck(level))
    return false;
  return (level & _callbackLevels.load(std::memory_order_relaxed)) != 0 ||
         _fileOpen.load();
}

void TraceImpl::RefreshCallbackLevels() {
  CriticalSectionScoped lock(_critsectInterface);
  StoreCallbackLevels();
}

void TraceImpl::StoreCallbackLevels() {
  TraceCallback* callback = _callback.load();
  _callbackLevels.store(callback != nullptr ? callback->LevelsWanted()
                                            : uint32_t{kTraceAll});
}

int32_t TraceImpl::AddLevel(char* traceMessage, TraceLevel level) {
  const char* field = nullptr;
  switch (level) {
    case kTraceStateInfo:
      field = "STATEINFO ; ";
      break;
    case kTraceWarning:
      field = "WARNING   ; ";
      break;
    case kTraceError:
      field = "ERROR     ; ";
      break;
    case kTraceCritical:
      field = "CRITICAL  ; ";
      break;
    case kTraceApiCall:
      field = "APICALL   ; ";
      break;
    case kTraceModuleCall:
      field = "MODULECALL; ";
      break;
    case kTraceMemory:
      field = "MEMORY    ; ";
      break;
    case kTraceTimer:
      field = "TIMER     ; ";
      break;
    case kTraceStream:
      field = "STREAM    ; ";
      break;
    case kTraceDebug:
      field = "DEBUG     ; ";
      break;
    case kTraceDebugInfo:
      field = "DEBUGINFO ; ";
      break;
    default:
      // A level outside the table prints no level field.
      traceMessage[0] = '\0';
      return 0;
  }
  memcpy(traceMessage, field, 13);  // 12 characters and the zero
  return 12;
}

int32_t TraceImpl::AddModuleAndId(char* traceMessage, TraceModule module,
                                  int32_t id) {
  const char* name;
  switch (module) {
    case kTraceVoice:
      name = "VOICE";
      break;
    case kTraceVideo:
      name = "VIDEO";
      break;
    case kTraceUtility:
      name = "UTILITY";
      break;
    case kTraceRtpRtcp:
      name = "RTP/RTCP";
      break;
    case kTraceTransport:
      name = "TRANSPORT";
      break;
    case kTraceSrtp:
      name = "SRTP";
      break;
    case kTraceAudioCoding:
      name = "AUDIO CODING";
      break;
    case kTraceAudioMixerServer:
      name = "AUDIO MIX/S";
      break;
    case kTraceAudioMixerClient:
      name = "AUDIO MIX/C";
      break;
    case kTraceFile:
      name = "FILE";
      break;
    case kTraceAudioProcessing:
      name = "AUDIO PROC";
      break;
    case kTraceVideoCoding:
      name = "VIDEO CODING";
      break;
    case kTraceVideoMixer:
      name = "VIDEO MIX";
      break;
    case kTraceAudioDevice:
      name = "AUDIO DEVICE";
      break;
    case kTraceVideoRenderer:
      name = "VIDEO RENDER";
      break;
    case kTraceVideoCapture:
      name = "VIDEO CAPTUR";
      break;
    case kTraceVideoProcessing:
      name = "VIDEO PROC";
      break;
    default:
      // Unused module ids: a blank name keeps the field 25 characters wide.
      name = "";
      break;
  }
  // The buffer holds the whole 256-byte line; the fields before this one take
  // at most 34 characters.
  const size_t room = kTraceMaxMessageSize - 34;
  int written;
  if (id == -1) {
    written = snprintf(traceMessage, room, "%12s:%11ld;", name,
                       static_cast<long>(id));
  } else {
    written = snprintf(traceMessage, room, "%12s:%5ld %5ld;", name,
                       static_cast<long>(id >> 16),
                       static_cast<long>(id & 0xffff));
  }
  return written < 0 ? -1 : written;
}

int32_t TraceImpl::AddThreadId(char* traceMessage) {
  return snprintf(traceMessage, 13, "%10u; ", CurrentThreadId());
}

int32_t TraceImpl::AddMessage(char* traceMessage, const char* msg,
                              int32_t written) {
  if (msg == nullptr)
    msg = "";
  // Leave room for a line feed and a terminating zero in 256 bytes.
  const int32_t room = kTraceMaxMessageSize - written - 2;
  if (room < 0)
    return -1;
  int32_t length = static_cast<int32_t>(strnlen(msg, kTraceMaxMessageSize));
  if (length > room)
    length = room;
  memcpy(traceMessage, msg, static_cast<size_t>(length));
  traceMessage[length] = '\0';
  return length + 1;
}

void TraceImpl::AddImpl(TraceLevel level, TraceModule module, int32_t id,
                        const char* msg) {
  if (!Wanted(level))
    return;
  char traceMessage[kTraceMaxMessageSize];
  char* ptr = traceMessage;
  int32_t ackLen = 0;

  int32_t len = AddLevel(ptr, level);
  if (len < 0)
    return;
  ptr += len;
  ackLen += len;

  len = FormatTime(ptr, level);
  if (len < 0)
    return;
  ptr += len;
  ackLen += len;

  len = AddModuleAndId(ptr, module, id);
  if (len < 0)
    return;
  ptr += len;
  ackLen += len;

  len = AddThreadId(ptr);
  if (len < 0)
    return;
  ptr += len;
  ackLen += len;

  len = AddMessage(ptr, msg, ackLen);
  if (len < 0)
    return;
  ackLen += len;

  AddMessageToList(traceMessage, static_cast<uint16_t>(ackLen), level);
  _event.Set();
}

void TraceImpl::AddMessageToList(const char traceMessage[kTraceMaxMessageSize],
                                 uint16_t length, TraceLevel level) {
  CriticalSectionScoped lock(_critsectArray);
  uint16_t& next = _nextFreeIdx[_activeQueue];
  if (next >= kTraceMaxQueue) {
    if (!_fileOpen.load() && _callback.load() == nullptr) {
      // Nobody reads the lines yet: keep the newest quarter. Swapping the
      // buffer pointers moves the lines without copying them.
      for (uint16_t n = 0; n < kKeptOnCompaction; ++n) {
        const uint16_t from = kTraceMaxQueue - kKeptOnCompaction + n;
        std::swap(_messageQueue[_activeQueue][n],
                  _messageQueue[_activeQueue][from]);
        _level[_activeQueue][n] = _level[_activeQueue][from];
        _length[_activeQueue][n] = _length[_activeQueue][from];
      }
      next = kKeptOnCompaction;
    } else {
      // The writer is behind; the warning line already marks the gap.
      return;
    }
  }

  const uint16_t idx = next;
  _level[_activeQueue][idx] = level;
  _length[_activeQueue][idx] = length;
  memcpy(_messageQueue[_activeQueue][idx], traceMessage, length);
  ++next;

  if (next == kTraceMaxQueue - 1) {
    // The last slot marks where lines start to be lost.
    _level[_activeQueue][next] = kTraceWarning;
    _length[_activeQueue][next] = kMissingMessagesLength;
    memcpy(_messageQueue[_activeQueue][next], kMissingMessages,
           kMissingMessagesLength);
    ++next;
  }
}

int32_t TraceImpl::SetTraceFileImpl(const char* fileNameUTF8,
                                    bool addFileCounter) {
  CriticalSectionScoped lock(_critsectInterface);
  _traceFile.Flush();
  _traceFile.CloseFile();
  _fileOpen.store(false);

  if (fileNameUTF8 != nullptr) {
    if (addFileCounter) {
      char nameWithCounter[kTraceMaxFileNameSize];
      if (!CreateFileName(fileNameUTF8, nameWithCounter, 1))
        return -1;
      if (_traceFile.OpenFile(nameWithCounter, false, false, true) == -1)
        return -1;
      _fileCountText = 1;
    } else {
      if (_traceFile.OpenFile(fileNameUTF8, false, false, true) == -1)
        return -1;
      _fileCountText = 0;
    }
  }
  _rowCountText = 0;
  _fileOpen.store(_traceFile.Open());
  return 0;
}

int32_t TraceImpl::SetTraceCallbackImpl(TraceCallback* callback) {
  CriticalSectionScoped lock(_critsectInterface);
  _callback.store(callback);
  StoreCallbackLevels();
  return 0;
}

bool TraceImpl::CreateFileName(
    const char* fileNameUTF8,
    char fileNameWithCounterUTF8[kTraceMaxFileNameSize], uint32_t newCount) {
  const size_t dot = ExtensionPos(fileNameUTF8);
  const int n = snprintf(fileNameWithCounterUTF8, kTraceMaxFileNameSize,
                         "%.*s_%lu%s", static_cast<int>(dot), fileNameUTF8,
                         static_cast<unsigned long>(newCount),
                         fileNameUTF8 + dot);
  return n >= 0 && n < kTraceMaxFileNameSize;
}

bool TraceImpl::UpdateFileName(
    const char* fileNameUTF8,
    char fileNameWithCounterUTF8[kTraceMaxFileNameSize], uint32_t newCount) {
  const size_t dot = ExtensionPos(fileNameUTF8);
  const size_t base = static_cast<size_t>(BaseName(fileNameUTF8) - fileNameUTF8);
  // The counter follows the last underscore before the extension.
  size_t underscore = dot;
  for (size_t i = dot; i > base + 1; --i) {
    if (fileNameUTF8[i - 1] == '_') {
      underscore = i - 1;
      break;
    }
  }
  const int n = snprintf(fileNameWithCounterUTF8, kTraceMaxFileNameSize,
                         "%.*s_%lu%s", static_cast<int>(underscore),
                         fileNameUTF8, static_cast<unsigned long>(newCount),
                         fileNameUTF8 + dot);
  return n >= 0 && n < kTraceMaxFileNameSize;
}

bool TraceImpl::Run(void* obj) { return static_cast<TraceImpl*>(obj)->Process(); }

bool TraceImpl::Process() {
  if (_event.Wait(1000) == kEventSignaled) {
    if (_fileOpen.load() || _callback.load() != nullptr)
      WriteToFile();
  } else {
    CriticalSectionScoped lock(_critsectInterface);
    _traceFile.Flush();
  }
  return true;
}

void TraceImpl::WriteToFile() {
  uint8_t bank;
  uint16_t count;
  {
    CriticalSectionScoped lock(_critsectArray);
    bank = _activeQueue;
    count = _nextFreeIdx[bank];
    _nextFreeIdx[bank] = 0;
    _activeQueue = bank == 0 ? 1 : 0;
  }
  if (count == 0)
    return;

  CriticalSectionScoped lock(_critsectInterface);
  for (uint16_t idx = 0; idx < count; ++idx) {
    char* line = _messageQueue[bank][idx];
    const uint16_t length = _length[bank][idx];
    TraceCallback* callback = _callback.load();
    if (callback != nullptr)
      callback->OnTraceLine(_level[bank][idx], line, length);

    if (!_traceFile.Open())
      continue;
    if (_rowCountText > kTraceMaxFileRows) {
      _rowCountText = 0;
      _traceFile.Flush();
      char oldName[kTraceMaxFileNameSize];
      char newName[kTraceMaxFileNameSize];
      if (_traceFile.FileName(oldName, sizeof(oldName)) == -1) {
        _traceFile.CloseFile();
        break;
      }
      _traceFile.CloseFile();
      if (_fileCountText == 0) {
        // Start the same file again; reopening truncates it, so no stale rows
        // of the previous pass stay behind the new ones.
        strcpy(newName, oldName);
      } else {
        ++_fileCountText;
        if (!UpdateFileName(oldName, newName, _fileCountText))
          break;
      }
      if (_traceFile.OpenFile(newName, false, false, true) == -1)
        break;  // the rest of this bank is lost; no file stays open
    }
    if (_rowCountText == 0) {
      char header[kTraceMaxMessageSize + 2];
      int32_t headerLength = FormatDateTime(header);
      if (headerLength > 0) {
        header[headerLength - 1] = '\n';
        _traceFile.Write(header, headerLength);
        ++_rowCountText;
      }
      headerLength = FormatBuildInfo(header);
      if (headerLength > 0) {
        header[headerLength - 1] = '\n';
        header[headerLength] = '\n';
        _traceFile.Write(header, headerLength + 1);
        _rowCountText += 2;
      }
    }
    // A line feed in place of the terminating zero. The missing-messages
    // line already ends with one.
    line[length - 1] = '\n';
    _traceFile.Write(line, length);
    ++_rowCountText;
  }
  _fileOpen.store(_traceFile.Open());
}

}  // namespace morva
