// Services of the serialisation runtime: the log and check facility, the
// version check, the shutdown registry, the run-once guard and the shared
// empty string.
#ifndef PBWIRE_STUBS_COMMON_H_
#define PBWIRE_STUBS_COMMON_H_

#include <mutex>
#include <string>

namespace pbwire {

// The runtime's own version and the oldest generated code it accepts.
constexpr int kPbwireVersion = 2004002;
constexpr int kMinHeaderVersionForLibrary = 2004000;

enum PbwireLogLevel {
  PBWIRE_LOGLEVEL_INFO = 0,
  PBWIRE_LOGLEVEL_WARNING = 1,
  PBWIRE_LOGLEVEL_ERROR = 2,
  PBWIRE_LOGLEVEL_FATAL = 3,
};

// One diagnostic line, built piece by piece and handed to the log handler
// by Finish. A FATAL message ends the process after it is written.
class PbwireLogMessage {
 public:
  PbwireLogMessage(PbwireLogLevel level, const char* filename, int line);

  PbwireLogMessage& operator<<(const std::string& value);
  PbwireLogMessage& operator<<(const char* value);
  PbwireLogMessage& operator<<(int value);

  void Finish();

 private:
  PbwireLogLevel level_;
  const char* filename_;
  int line_;
  std::string message_;
};

namespace internal {

// Lets a log statement end in Finish: "Finisher() = Message() << ...".
class LogFinisher {
 public:
  void operator=(PbwireLogMessage& other) { other.Finish(); }
};

// The number of messages below FATAL currently being dropped (never raised
// in the system).
int SilencerCount();

}  // namespace internal

// "%d.%d.%d" of a version number: 2004002 gives "2.4.2".
std::string VersionString(int version);

// Returns only when generated code of |header_version| that needs at least
// |min_library_version| can run on this runtime; otherwise a FATAL message
// naming |filename| ends the process.
void VerifyVersion(int header_version, int min_library_version,
                   const char* filename);

// Registers a function to run at shutdown. Nothing runs the list: what the
// functions would free stays until the process ends.
void OnShutdown(void (*func)());

// Runs a function once, even with several first callers.
class PbwireOnce {
 public:
  constexpr PbwireOnce() = default;
  PbwireOnce(const PbwireOnce&) = delete;
  PbwireOnce& operator=(const PbwireOnce&) = delete;

  void Init(void (*func)()) { std::call_once(flag_, func); }

 private:
  std::once_flag flag_;
};

// The process-wide empty string that unset string fields point at. Nothing
// writes into it.
const std::string& GetEmptyString();

}  // namespace pbwire

#define PBWIRE_LOG(LEVEL, UNIT)       \
  ::pbwire::internal::LogFinisher() = \
      ::pbwire::PbwireLogMessage(::pbwire::PBWIRE_LOGLEVEL_##LEVEL, UNIT, __LINE__)

#define PBWIRE_CHECK(EXPRESSION, UNIT) \
  if (!(EXPRESSION)) PBWIRE_LOG(FATAL, UNIT) << "CHECK failed: " #EXPRESSION ": "

#define PBWIRE_CHECK_OP(OP, A, B, UNIT) PBWIRE_CHECK((A) OP (B), UNIT)
#define PBWIRE_CHECK_EQ(A, B, UNIT) PBWIRE_CHECK_OP(==, A, B, UNIT)
#define PBWIRE_CHECK_NE(A, B, UNIT) PBWIRE_CHECK_OP(!=, A, B, UNIT)
#define PBWIRE_CHECK_LE(A, B, UNIT) PBWIRE_CHECK_OP(<=, A, B, UNIT)
#define PBWIRE_CHECK_GT(A, B, UNIT) PBWIRE_CHECK_OP(>, A, B, UNIT)
#define PBWIRE_CHECK_GE(A, B, UNIT) PBWIRE_CHECK_OP(>=, A, B, UNIT)

#endif  // PBWIRE_STUBS_COMMON_H_
