// The process-wide diagnostic log.
//
// A log statement is written as
//   LOG(LS_INFO) << "text " << value;
// The severity is compared with the process minimum before anything is built,
// so a statement that is filtered out costs one integer comparison. When it
// passes, a LogMessage collects the text and writes one finished line when the
// statement ends: to standard error when the debug-output minimum admits it,
// and to every registered stream whose own minimum admits it.
//
// Both minimums start above every severity: nothing is written until the
// application configures logging.

#ifndef VESK_BASE_LOGGING_H_
#define VESK_BASE_LOGGING_H_

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace vesk_base {

class StreamInterface;

enum LoggingSeverity {
  LS_SENSITIVE = 0,
  LS_VERBOSE = 1,
  LS_INFO = 2,
  LS_WARNING = 3,
  LS_ERROR = 4,
};

// Lies above every severity: as a minimum it turns an output off.
constexpr int kLogSeverityNone = 5;

// Kind of error context a statement carries.
enum LogErrorContext {
  ERRCTX_NONE = 0,
  ERRCTX_ERRNO = 1,    // a runtime-library errno value
  ERRCTX_HRESULT = 2,  // a project/system error code (platform::ErrorText)
};

class LogMessage {
 public:
  // |module| is accepted for callers that name a message module; the system's
  // error texts come from one table here, so it is not consulted.
  LogMessage(const char* file, int line, int severity,
             int err_ctx = ERRCTX_NONE, int err = 0,
             const char* module = nullptr);
  ~LogMessage();

  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return print_stream_; }

  // The gate every statement tests before it is built.
  static bool Loggable(int severity) {
    return severity >= min_sev_.load(std::memory_order_relaxed);
  }
  static int GetMinLogSeverity() {
    return min_sev_.load(std::memory_order_relaxed);
  }

  static void LogToDebug(int min_sev);
  static int GetLogToDebug();
  static void AddLogToStream(StreamInterface* stream, int min_sev);
  static void RemoveLogToStream(StreamInterface* stream);
  // Deletes every registered stream, then registers |stream| (owned from now
  // on) with |min_sev|; a null |stream| only closes the streams. Lets a
  // module loaded into another process replace or close its one log file.
  static void LogToStream(StreamInterface* stream, int min_sev);
  static void LogThreads(bool on);
  static void LogTimestamps(bool on);

  // Exact, case-sensitive "LS_..." words; else a leading decimal number;
  // else 5.
  static int ParseLogSeverity(const std::string& value);
  static const char* SeverityName(int severity);
  static const char* SourceFileName(const char* file);

  // Lines at or above this severity carry "Name(file:line): ".
  static constexpr int kContextMinSeverity = LS_WARNING;
  // A write to the streams that takes this long is reported.
  static constexpr uint32_t kSlowWriteMs = 50;

 private:
  static void UpdateMinLogSeverity();
  static void WriteToDebug(const std::string& line);
  static void WriteToStream(StreamInterface* stream, const std::string& line);

  std::ostringstream print_stream_;
  int severity_;
  std::string extra_;
  uint32_t warn_slow_logs_delay_;

  static std::atomic<int> min_sev_;
};

// Base of the time-stamp prefix; the first call fixes it to Time().
uint32_t LogStartTime();

// Qualified function name from __PRETTY_FUNCTION__, without return type and
// parameter list ("vesk_base::MessageQueue::Get").
std::string LogFunctionName(const char* pretty_function);

// The calling thread's last socket error (kept by the platform layer).
int LogLastSocketError();

// Tracing of data sent or received on a connection.
struct DataLinesState {
  // Unprintable bytes not yet reported, by direction: 0 out, 1 in.
  size_t unprintable_count[2] = {0, 0};
};

// Logs a block of data; |data| null flushes the pending unprintable count.
void LogDataLines(int severity, const std::string& label, bool input,
                  const void* data, size_t length, bool hex,
                  DataLinesState* state);

struct ErrorLabel {
  int value;
  const char* label;  // null ends a table
};

const char* FindErrorLabel(int value, const ErrorLabel* table);
std::string ErrorLabelText(int error, const ErrorLabel* table);

[[noreturn]] void Fatal(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Lets the ternary gate below take a stream expression as its second branch.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

}  // namespace vesk_base

// The gate: the severity is tested before the LogMessage exists. The ternary
// form (rather than "if ... else") keeps "if (x) LOG(...) << y;" free of
// dangling-else warnings.
#define VESK_LOG_IMPL(sev, ...)                                       \
  !::vesk_base::LogMessage::Loggable(sev)                             \
      ? (void)0                                                       \
      : ::vesk_base::LogMessageVoidify() &                            \
            ::vesk_base::LogMessage(__FILE__, __LINE__, sev __VA_OPT__(, ) \
                                        __VA_ARGS__)                  \
                .stream()

// |sev| is one of the LS_* names, written unqualified.
#define LOG(sev) VESK_LOG_IMPL(::vesk_base::sev)
// |sev| is any integer expression.
#define LOG_V(sev) VESK_LOG_IMPL(static_cast<int>(sev))
// Prefixes the qualified function name and ": ".
#define LOG_F(sev) \
  LOG(sev) << ::vesk_base::LogFunctionName(__PRETTY_FUNCTION__) << ": "
#define LOG_ERRNO(sev) \
  VESK_LOG_IMPL(::vesk_base::sev, ::vesk_base::ERRCTX_ERRNO, errno)
#define LOG_ERR_EX(sev, code) \
  VESK_LOG_IMPL(::vesk_base::sev, ::vesk_base::ERRCTX_HRESULT, code)
#define LOG_ERR(sev) LOG_ERR_EX(sev, ::vesk_base::LogLastSocketError())

// Always on.
#define CHECK(cond)                                                      \
  ((cond) ? (void)0                                                      \
          : ::vesk_base::Fatal(__FILE__, __LINE__, "CHECK(%s) failed", \
                               #cond))

// Debug builds only; with NDEBUG the condition still compiles but is not run.
#ifdef NDEBUG
#define ASSERT(cond) ((void)sizeof(!(cond)))
#else
#define ASSERT(cond)                                                      \
  ((cond) ? (void)0                                                       \
          : ::vesk_base::Fatal(__FILE__, __LINE__, "ASSERT(%s) failed", \
                               #cond))
#endif

#endif  // VESK_BASE_LOGGING_H_
