#include "vesk/base/logging.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/threads.h"
#include "vesk/base/criticalsection.h"
#include "vesk/base/stream.h"
#include "vesk/base/timeutils.h"
#include "vesk/base/stringutils.h"

namespace vesk_base {

namespace {

using StreamList = std::vector<std::pair<StreamInterface*, int>>;

// The log state is created on first use and never destroyed, so that
// statements made during static initialisation or at exit (from any thread)
// still find it.
CriticalSection& LogCrit() {
  static CriticalSection* crit = new CriticalSection;
  return *crit;
}

StreamList& Streams() {
  static StreamList* streams = new StreamList;
  return *streams;
}

std::atomic<int> g_dbg_sev{kLogSeverityNone};
std::atomic<bool> g_thread_ids{false};
std::atomic<bool> g_timestamps{false};

// isprint / isspace of the default ("C") locale, independent of whatever
// locale the process may set later.
bool IsPrintable(unsigned char c) { return c >= 0x20 && c < 0x7f; }

}  // namespace

std::atomic<int> LogMessage::min_sev_{kLogSeverityNone};

uint32_t LogStartTime() {
  static const uint32_t g_start = Time();
  return g_start;
}

LogMessage::LogMessage(const char* file, int line, int severity, int err_ctx,
                       int err, const char* /*module*/)
    : severity_(severity), warn_slow_logs_delay_(kSlowWriteMs) {
  if (g_timestamps.load(std::memory_order_relaxed)) {
    // Unsigned difference: stays right for 49 days of process life. The
    // signed one of TimeDiff turns negative after 24.8 days and would print
    // a negative time.
    uint32_t elapsed = Time() - LogStartTime();
    print_stream_ << "[" << std::setfill('0') << std::setw(3)
                  << elapsed / 1000 << ":" << std::setw(3) << elapsed % 1000
                  << std::setfill(' ') << "] ";
  }
  if (g_thread_ids.load(std::memory_order_relaxed)) {
    print_stream_ << "[" << std::hex << platform::CurrentThreadId()
                  << std::dec << "] ";
  }
  if (severity_ >= kContextMinSeverity) {
    print_stream_ << SeverityName(severity_) << "(" << SourceFileName(file)
                  << ":" << line << "): ";
  }
  if (err_ctx != ERRCTX_NONE) {
    std::ostringstream tmp;
    tmp << "[0x" << std::setfill('0') << std::hex << std::setw(8)
        << static_cast<uint32_t>(err) << "]";
    if (err_ctx == ERRCTX_ERRNO) {
      tmp << " " << std::strerror(err);
    } else if (err_ctx == ERRCTX_HRESULT) {
      std::string text = platform::ErrorText(err);
      while (!text.empty() &&
             IsAsciiSpace(text.back())) {
        text.pop_back();
      }
      if (!text.empty()) tmp << " " << text;
    }
    extra_ = tmp.str();
  }
}

LogMessage::~LogMessage() {
  if (!extra_.empty()) print_stream_ << " : " << extra_;
  print_stream_ << "\n";
  const std::string str = print_stream_.str();

  if (severity_ >= g_dbg_sev.load(std::memory_order_relaxed)) {
    WriteToDebug(str);
  }

  const uint32_t before = Time();
  CritScope cs(&LogCrit());
  // By index, on a copy of each entry: a stream's own logging may re-enter
  // here (the lock is recursive) and even change the list.
  StreamList& streams = Streams();
  for (size_t i = 0; i < streams.size(); ++i) {
    const std::pair<StreamInterface*, int> entry = streams[i];
    if (severity_ >= entry.second) WriteToStream(entry.first, str);
  }
  const uint32_t delay = static_cast<uint32_t>(TimeDiff(Time(), before));
  if (delay >= warn_slow_logs_delay_) {
    LogMessage slow(__FILE__, __LINE__, LS_WARNING);
    // This statement must never report itself.
    slow.warn_slow_logs_delay_ = std::numeric_limits<uint32_t>::max();
    slow.stream() << "Slow log: took " << delay << "ms to write "
                  << str.size() << " bytes.";
  }
}

void LogMessage::LogToDebug(int min_sev) {
  g_dbg_sev.store(min_sev, std::memory_order_relaxed);
  // The list is read while recomputing, so take the lock (it is cheap and
  // configuration is rare).
  CritScope cs(&LogCrit());
  UpdateMinLogSeverity();
}

int LogMessage::GetLogToDebug() {
  return g_dbg_sev.load(std::memory_order_relaxed);
}

void LogMessage::AddLogToStream(StreamInterface* stream, int min_sev) {
  CritScope cs(&LogCrit());
  Streams().emplace_back(stream, min_sev);
  UpdateMinLogSeverity();
}

void LogMessage::RemoveLogToStream(StreamInterface* stream) {
  CritScope cs(&LogCrit());
  StreamList& streams = Streams();
  for (auto it = streams.begin(); it != streams.end(); ++it) {
    if (it->first == stream) {
      streams.erase(it);
      break;
    }
  }
  UpdateMinLogSeverity();
}

void LogMessage::LogToStream(StreamInterface* stream, int min_sev) {
  CritScope cs(&LogCrit());
  StreamList old;
  old.swap(Streams());
  // A stream registered twice is deleted once, and the new stream is never
  // deleted even when it was registered already.
  std::vector<StreamInterface*> doomed;
  for (const auto& entry : old) {
    if (entry.first != stream &&
        std::find(doomed.begin(), doomed.end(), entry.first) == doomed.end()) {
      doomed.push_back(entry.first);
    }
  }
  for (StreamInterface* s : doomed) delete s;
  if (stream) {
    AddLogToStream(stream, min_sev);
  } else {
    UpdateMinLogSeverity();
  }
}

void LogMessage::LogThreads(bool on) {
  g_thread_ids.store(on, std::memory_order_relaxed);
}

void LogMessage::LogTimestamps(bool on) {
  g_timestamps.store(on, std::memory_order_relaxed);
}

int LogMessage::ParseLogSeverity(const std::string& value) {
  static const char* const kWords[] = {"LS_SENSITIVE", "LS_VERBOSE",
                                       "LS_INFO", "LS_WARNING", "LS_ERROR"};
  for (int i = 0; i < 5; ++i) {
    if (value == kWords[i]) return i;
  }
  if (!value.empty() && value[0] >= '0' && value[0] <= '9') {
    // The leading decimal number. Any value of 5 or more turns an output
    // off, so an overlong number saturates instead of overflowing.
    long long n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') break;
      n = n * 10 + (c - '0');
      if (n > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
      }
    }
    return static_cast<int>(n);
  }
  return kLogSeverityNone;
}

const char* LogMessage::SeverityName(int severity) {
  switch (severity) {
    case LS_SENSITIVE: return "Sensitive";
    case LS_VERBOSE: return "Verbose";
    case LS_INFO: return "Info";
    case LS_WARNING: return "Warning";
    case LS_ERROR: return "Error";
    default: return "<unknown>";
  }
}

const char* LogMessage::SourceFileName(const char* file) {
  if (file == nullptr) return "";
  const char* end1 = std::strrchr(file, '/');
  const char* end2 = std::strrchr(file, '\\');
  if (!end1 && !end2) return file;
  return (end1 > end2 ? end1 : end2) + 1;
}

void LogMessage::UpdateMinLogSeverity() {
  int min_sev = g_dbg_sev.load(std::memory_order_relaxed);
  for (const auto& entry : Streams()) min_sev = std::min(min_sev, entry.second);
  min_sev_.store(min_sev, std::memory_order_relaxed);
}

void LogMessage::WriteToDebug(const std::string& line) {
  // No debugger output on this system: the line goes to standard error in
  // one call.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void LogMessage::WriteToStream(StreamInterface* stream,
                               const std::string& line) {
  // The log has no one to report a failed write to.
  stream->WriteAll(line.data(), line.size(), nullptr, nullptr);
}

std::string LogFunctionName(const char* pretty_function) {
  std::string s = pretty_function ? pretty_function : "";
  // Template functions end in " [with T = ...]".
  size_t with = s.rfind(" [with ");
  if (with != std::string::npos) s.erase(with);
  // The parameter list: the '(' matching the last ')'. Whatever follows it
  // (" const", " &&", " noexcept") goes with it.
  size_t close = s.rfind(')');
  if (close == std::string::npos) return s;
  size_t open = std::string::npos;
  int depth = 0;
  for (size_t i = close + 1; i-- > 0;) {
    if (s[i] == ')') {
      ++depth;
    } else if (s[i] == '(' && --depth == 0) {
      open = i;
      break;
    }
  }
  if (open == std::string::npos) return s;
  const size_t end = open;
  // The return type ends at the last blank outside template brackets.
  size_t begin = 0;
  int angle = 0;
  for (size_t i = end; i-- > 0;) {
    char c = s[i];
    if (c == '>') {
      ++angle;
    } else if (c == '<') {
      --angle;
    } else if (c == ' ' && angle <= 0) {
      begin = i + 1;
      break;
    }
  }
  return s.substr(begin, end - begin);
}

int LogLastSocketError() { return platform::LastSocketError(); }

void LogDataLines(int severity, const std::string& label, bool input,
                  const void* data, size_t length, bool hex,
                  DataLinesState* state) {
  if (!LogMessage::Loggable(severity)) return;

  const char* direction = input ? " << " : " >> ";
  const int dir = input ? 1 : 0;

  if (data == nullptr) {
    if (state && state->unprintable_count[dir] != 0) {
      LOG_V(severity) << label << direction << "## "
                      << state->unprintable_count[dir]
                      << " consecutive unprintable ##";
      state->unprintable_count[dir] = 0;
    }
    return;
  }

  const unsigned char* udata = static_cast<const unsigned char*>(data);

  if (hex) {
    constexpr size_t kLineSize = 24;
    constexpr size_t kHexSize = 55;
    static const char kHexDigits[] = "0123456789abcdef";
    while (length > 0) {
      char asc_line[kLineSize + 1];
      char hex_line[kHexSize + 1];
      std::memset(asc_line, ' ', kLineSize);
      std::memset(hex_line, ' ', kHexSize);
      asc_line[kLineSize] = '\0';
      hex_line[kHexSize] = '\0';
      const size_t line_len = std::min(length, kLineSize);
      for (size_t i = 0; i < line_len; ++i) {
        const unsigned char c = udata[i];
        asc_line[i] = IsPrintable(c) ? static_cast<char>(c) : '.';
        hex_line[2 * i + i / 4] = kHexDigits[c >> 4];
        hex_line[2 * i + i / 4 + 1] = kHexDigits[c & 0xf];
      }
      LOG_V(severity) << label << direction << asc_line << " " << hex_line
                      << " ";
      udata += line_len;
      length -= line_len;
    }
    return;
  }

  size_t consecutive_unprintable = state ? state->unprintable_count[dir] : 0;
  const unsigned char* const end = udata + length;
  while (udata < end) {
    const unsigned char* line = udata;
    const void* lf = std::memchr(line, '\n', end - line);
    const unsigned char* end_of_line =
        lf ? static_cast<const unsigned char*>(lf) : end;
    size_t line_len = end_of_line - line;
    // The line feed belongs to the line it ends.
    udata = lf ? end_of_line + 1 : end;
    const size_t line_bytes = udata - line;

    bool is_printable = true;
    if (consecutive_unprintable != 0 && line_len < 4) {
      // A short line inside a binary run is most likely binary too.
      is_printable = false;
    } else {
      bool is_entirely_whitespace = true;
      for (size_t i = 0; i < line_len; ++i) {
        if (IsAsciiSpace(line[i])) continue;
        is_entirely_whitespace = false;
        if (!IsPrintable(line[i])) {
          is_printable = false;
          break;
        }
      }
      if (is_entirely_whitespace && consecutive_unprintable != 0) {
        is_printable = false;
      }
    }
    if (!is_printable) {
      consecutive_unprintable += line_bytes;
      continue;
    }
    if (consecutive_unprintable != 0) {
      LOG_V(severity) << label << direction << "## "
                      << consecutive_unprintable
                      << " consecutive unprintable ##";
      consecutive_unprintable = 0;
    }
    while (line_len > 0 && IsAsciiSpace(line[line_len - 1])) --line_len;
    const std::string str(reinterpret_cast<const char*>(line), line_len);
    if (str.find("Email") != std::string::npos ||
        str.find("Passwd") != std::string::npos) {
      LOG_V(severity) << label << direction << "## omitted for privacy ##";
    } else {
      LOG_V(severity) << label << direction << str;
    }
  }
  if (state) state->unprintable_count[dir] = consecutive_unprintable;
}

const char* FindErrorLabel(int value, const ErrorLabel* table) {
  if (table == nullptr) return nullptr;
  for (; table->label != nullptr; ++table) {
    if (table->value == value) return table->label;
  }
  return nullptr;
}

std::string ErrorLabelText(int error, const ErrorLabel* table) {
  if (error == 0) return "No error";
  if (const char* label = FindErrorLabel(error, table)) return label;
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "0x%08x",
                static_cast<unsigned int>(error));
  return buffer;
}

void Fatal(const char* file, int line, const char* format, ...) {
  char msg[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(msg, sizeof(msg), format, args);
  va_end(args);
  LOG(LS_ERROR) << "\n\n#\n# Fatal error in " << file << ", line " << line
                << "\n#" << msg << "\n#\n";
  std::abort();
}

}  // namespace vesk_base
