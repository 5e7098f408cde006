/*
 * Carries out the runtime's logging, version check and shutdown registration. A log message
 * gathers text through its operators, then Finish hands it to the handler and aborts if the level
 * is FATAL. Messages below FATAL first read the silencer count under a lock that is made on first
 * use and registered with OnShutdown. Both locks are heap objects built through run-once guards,
 * so logging does not depend on the order of static constructors.
 */
#include "pbwire/stubs/common.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pbwire {

namespace {

const char kCommonUnit[] = "pbwire/stubs/common.cc";

// Indexed by the numeric log level, so the order must match the enum, from INFO at 0 to FATAL at
// 3.
const char* const kLogLevelNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};

void DefaultLogHandler(PbwireLogLevel level, const char* filename, int line,
                       const std::string& message) {
  std::fprintf(stderr, "libpbwire %s %s:%d] %s\n", kLogLevelNames[level],
               filename, line, message.c_str());
  // Finish may abort as soon as the handler returns, and abort need not flush streams.
  std::fflush(stderr);
}

void (*const log_handler)(PbwireLogLevel, const char*, int,
                          const std::string&) = &DefaultLogHandler;

// The silencer count and its lock, made on the first message below FATAL.
int silencer_count = 0;
std::mutex* silencer_lock = nullptr;
PbwireOnce silencer_lock_once;

void DeleteSilencerLock() {
  delete silencer_lock;
  silencer_lock = nullptr;
}

void InitSilencerLock() {
  silencer_lock = new std::mutex;
  // Registration goes through a different run-once guard from the one running this function, so
  // the nested call cannot wait on itself.
  OnShutdown(&DeleteSilencerLock);
}

// The shutdown list and its lock, made on the first registration.
std::vector<void (*)()>* shutdown_functions = nullptr;
std::mutex* shutdown_functions_lock = nullptr;
PbwireOnce shutdown_functions_once;

void InitShutdownFunctions() {
  shutdown_functions = new std::vector<void (*)()>;
  shutdown_functions_lock = new std::mutex;
}

}  // namespace

PbwireLogMessage::PbwireLogMessage(PbwireLogLevel level, const char* filename,
                                   int line)
    : level_(level), filename_(filename), line_(line) {}

PbwireLogMessage& PbwireLogMessage::operator<<(const std::string& value) {
  message_ += value;
  return *this;
}

PbwireLogMessage& PbwireLogMessage::operator<<(const char* value) {
  message_ += value;
  return *this;
}

PbwireLogMessage& PbwireLogMessage::operator<<(int value) {
  // The longest int, -2147483648, needs 11 characters and a terminator, so 16 bytes are enough.
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%d", value);
  message_ += buffer;
  return *this;
}

void PbwireLogMessage::Finish() {
  bool suppress = false;
  // A FATAL message skips the silencer and its lock, so it is written in any case before the
  // abort.
  if (level_ != PBWIRE_LOGLEVEL_FATAL) {
    suppress = internal::SilencerCount() > 0;
  }
  if (!suppress) log_handler(level_, filename_, line_, message_);
  if (level_ == PBWIRE_LOGLEVEL_FATAL) std::abort();
}

namespace internal {

int SilencerCount() {
  silencer_lock_once.Init(&InitSilencerLock);
  std::lock_guard<std::mutex> lock(*silencer_lock);
  return silencer_count;
}

}  // namespace internal

std::string VersionString(int version) {
  char buffer[64];
  // Three decimal digits each for minor and patch: 2003999 gives 2, then 2003 % 1000 = 3, then
  // 999, or "2.3.999".
  std::snprintf(buffer, sizeof(buffer), "%d.%d.%d", version / 1000000,
                (version / 1000) % 1000, version % 1000);
  return buffer;
}

void VerifyVersion(int header_version, int min_library_version,
                   const char* filename) {
  // The library is too old for the caller: a minimum of 2004003 fails against runtime 2004002.
  if (kPbwireVersion < min_library_version) {
    PBWIRE_LOG(FATAL, kCommonUnit)
        << "This program requires version " << VersionString(min_library_version)
        << " of the Pbwire runtime library, but the installed version is "
        << VersionString(kPbwireVersion)
        << ".  Please update your library.  If you compiled the program "
           "yourself, make sure that your headers are from the same version "
           "of Pbwire as your link-time library.  (Version verification "
           "failed in \""
        << filename << "\".)";
  }
  // The opposite case, headers too old for the library: 2003999 fails against the minimum of
  // 2004000.
  if (header_version < kMinHeaderVersionForLibrary) {
    PBWIRE_LOG(FATAL, kCommonUnit)
        << "This program was compiled against version "
        << VersionString(header_version)
        << " of the Pbwire runtime library, which is not compatible with the "
           "installed version ("
        << VersionString(kPbwireVersion)
        << ").  Contact the program author for an update.  If you compiled "
           "the program yourself, make sure that your headers are from the "
           "same version of Pbwire as your link-time library.  (Version "
           "verification failed in \""
        << filename << "\".)";
  }
}

void OnShutdown(void (*func)()) {
  shutdown_functions_once.Init(&InitShutdownFunctions);
  std::lock_guard<std::mutex> lock(*shutdown_functions_lock);
  shutdown_functions->push_back(func);
}

const std::string& GetEmptyString() {
  // Never deleted, so the reference stays valid even while static destructors run.
  static const std::string* const empty = new std::string;
  return *empty;
}

}  // namespace pbwire
