#include "vesk/vernostin/minidump.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/crashupload.h"
#include "platform/elfcore.h"
#include "platform/paths.h"
#include "vesk/base/logging.h"
#include "vesk/base/regkey.h"
#include "vesk/base/stringencode.h"
#include "vesk/vernostin/crashprompt.h"
#include "vesk/vernostin/logmanager.h"
#include "vesk/vernostin/settingsstore.h"
#include "vesk/vernostin/versioninfo.h"

namespace ostin {

namespace {

// Texts 13756-13758.
const char kMessageFirst[] = "%s encountered an internal error, and must now close.";
const char kMessageSecond[] = "Report this error to %s?";
const char kCaption[] = "Error";

const char16_t kMachineKeyPath[] =
    u"HKLM\\Software\\Orvane\\Orvane Vesk Plugin";
const char16_t kDisableValue[] = u"disableMinidumps";

const char kReportPath[] = "/cr/report?prod=Orvane_Vesk_Plugin&app=";
// The answer must be shorter than this to count as a crash id.
constexpr size_t kResponseBufferSize = 1024;
// No report may hold the process longer than this: the report runs in a
// process whose state is not to be trusted, and a lock held by the crashed
// thread would otherwise keep it alive for ever.
constexpr unsigned kReportBudgetSeconds = 300;

// The e-mail is set on the main thread and read by a crashing thread, which
// must not take a lock: two buffers, the current one published atomically.
constexpr size_t kEmailCapacity = 1024;
char g_email[2][kEmailCapacity];
std::atomic<int> g_email_current{0};
std::mutex g_email_writer;

std::atomic<VersionInfo*> g_version{nullptr};
std::atomic<bool> g_reporting{false};
std::atomic<pid_t> g_reporting_thread{0};

SettingCrashPrompt g_no_prompt(false);
std::atomic<CrashPrompt*> g_settings_prompt{&g_no_prompt};
std::atomic<CrashPrompt*> g_test_prompt{nullptr};
std::atomic<void (*)(int)> g_exit{nullptr};

// Set at installation, read when reporting.
std::string g_server_host = LogManager::kDefaultReportHost;
int g_server_port = 443;
bool g_server_secure = true;
long g_utc_offset_seconds = 0;

std::mutex g_last_dump_lock;
std::string g_last_dump;

struct sigaction g_previous_alarm;

void EndProcess(int code) {
  void (*exit_function)(int) = g_exit.load();
  if (exit_function) {
    exit_function(code);
    return;
  }
  platform::TerminateCurrentProcess(code);
}

[[noreturn]] void OnReportTimeout(int) {
  static const char kText[] = "crash report timed out\n";
  ssize_t ignored = write(STDERR_FILENO, kText, sizeof(kText) - 1);
  (void)ignored;
  platform::TerminateCurrentProcess(1);
}

// Ends the process once the report has run too long, whatever it waits for.
void ArmReportTimeout() {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = OnReportTimeout;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, &g_previous_alarm);
  alarm(kReportBudgetSeconds);
}

void DisarmReportTimeout() {
  alarm(0);
  sigaction(SIGALRM, &g_previous_alarm, nullptr);
}

std::string Substitute(const char* format, const std::string& value) {
  std::string text = format;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

std::string Encode(const std::string& value) {
  return vesk_base::s_transform(value, vesk_base::url_encode);
}

std::string CurrentEmail() {
  return std::string(g_email[g_email_current.load(std::memory_order_acquire)]);
}

bool MinidumpsDisabled() {
  uint32_t value = 0;
  return vesk_base::HResultSucceeded(vesk_base::RegKey::GetValueStatic(
             kMachineKeyPath, kDisableValue, &value)) &&
         value == 1;
}

// Asking the user.
bool AskUser(const std::string& message, const std::string& caption) {
  if (MinidumpsDisabled()) return false;
  CrashPrompt* prompt = g_test_prompt.load();
  if (!prompt) prompt = g_settings_prompt.load();
  return prompt->Ask(message, caption);
}

// "%y%m%d-%H%M%S" of the local time, from the offset taken at installation
// (the time-zone functions are not safe in a crashed process).
std::string LocalTimeStamp() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  long long seconds = static_cast<long long>(now.tv_sec) + g_utc_offset_seconds;
  long long days = seconds / 86400;
  long long of_day = seconds % 86400;
  if (of_day < 0) {
    of_day += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const long long fields[6] = {(year % 100 + 100) % 100, month, day,
                               of_day / 3600, of_day / 60 % 60, of_day % 60};
  std::string text;
  for (int i = 0; i < 6; ++i) {
    if (i == 3) text += '-';
    text += static_cast<char>('0' + fields[i] / 10 % 10);
    text += static_cast<char>('0' + fields[i] % 10);
  }
  return text;
}

std::string DumpFileName(const VersionInfo& version) {
  std::string name = version.ProductName() + "_" + version.ProductVersion() +
                     "_" + LocalTimeStamp() + ".dmp";
  for (char& c : name) {
    if (c == ' ' || c == '/') c = '_';
  }
  return name;
}

bool Upload(const VersionInfo& version, int fd, size_t size,
            const std::string& extra) {
  platform::CrashUploadTarget target;
  target.host = g_server_host;
  target.port = g_server_port;
  target.secure = g_server_secure;
  platform::CrashUploadRequest request;
  // Every value is encoded: the e-mail comes from a page and the extra
  // values from the machine, and neither may add parameters or break the
  // request line.
  request.path = std::string(kReportPath) + Encode(version.ModuleFileName()) +
                 "&ver=" + Encode(version.ProductVersion()) +
                 "&email=" + Encode(CurrentEmail()) + extra;
  request.user_agent = version.ProductTag();
  request.extra_headers = "Content-Type: binary\r\n";
  request.body_fd = fd;
  request.body_size = size;
  platform::CrashUploadResponse response =
      platform::PostCrashReport(target, request, kResponseBufferSize);
  if (!response.sent) {
    LOG(LS_ERROR) << "Crash report upload to " << target.host << ":"
                  << target.port << " failed: " << response.error;
    return false;
  }
  // An answer that fills the buffer is cut short: not an id either.
  if (response.read_failed || response.body.empty() ||
      response.body.size() >= kResponseBufferSize ||
      response.status < 200 || response.status > 299) {
    LOG(LS_ERROR) << "Failed, invalid, or empty response from crash server.";
  } else {
    LOG(LS_INFO) << "Crash ID: " << response.body;
  }
  return true;
}

// getcontext() below only records the registers and is never resumed (no
// setcontext), so the compiler's "returns twice" warning about clobbered
// locals does not apply here.
#pragma GCC diagnostic push
#if !defined(__clang__)  // clang has no such warning
#pragma GCC diagnostic ignored "-Wclobbered"
#endif
void WriteAndUploadDump(pid_t thread_id, const platform::CrashContext* context,
                        const std::string& extra) {
  VersionInfo* version = g_version.load();
  if (!version) return;
  std::string folder;
  if (!platform::PrivateTemporaryFolder(&folder)) {
    LOG_ERRNO(LS_ERROR) << "No private temporary folder for the crash dump";
    return;
  }
  // A dump of the same second may already be there (a crash soon after a
  // restart): never replace it, take the next free name instead.
  const std::string name = DumpFileName(*version);
  std::string path = folder + name;
  int fd = platform::CreatePrivateCoreFile(path.c_str());
  for (int n = 2; fd < 0 && errno == EEXIST && n < 100; ++n) {
    path = folder + name.substr(0, name.size() - 4) + "_" + std::to_string(n) +
           ".dmp";
    fd = platform::CreatePrivateCoreFile(path.c_str());
  }
  if (fd < 0) {
    LOG_ERRNO(LS_ERROR) << "Failed to create the crash dump " << path;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(g_last_dump_lock);
    g_last_dump = path;
  }
  platform::CoreThread thread;
  thread.thread_id = thread_id;
  ucontext_t here;
  if (context) {
    thread.signal = context->signal;
    thread.code = context->code;
    thread.address = context->address;
    thread.context = context->context;
  } else {
    // A report without a fault describes the reporting thread.
    getcontext(&here);
    thread.context = &here;
  }
  if (!platform::WriteCore(fd, thread)) {
    LOG_ERRNO(LS_ERROR) << "Failed to write the crash dump " << path;
  }
  fsync(fd);
  struct stat facts;
  if (fstat(fd, &facts) == 0 && facts.st_size > 0 &&
      lseek(fd, 0, SEEK_SET) == 0) {
    Upload(*version, fd, static_cast<size_t>(facts.st_size), extra);
  }
  close(fd);
}
#pragma GCC diagnostic pop

// The handlers' callback, on the faulting thread.
void OnCrash(const platform::CrashContext& context) {
  if (HandleCrash(getpid(), context.thread_id, &context, nullptr) == 0) return;
  // Another thread's report is running: leave the ending of the process to
  // it rather than cut its report short; the report's own time limit ends
  // the process should it never finish. A fault inside the report itself
  // (same thread) ends the process at once.
  const pid_t reporter = g_reporting_thread.load();
  if (!g_reporting.load() || reporter == 0 || reporter == context.thread_id)
    return;
  for (unsigned waited = 0; waited < kReportBudgetSeconds + 5; ++waited)
    sleep(1);
}

}  // namespace

void InstallCrashHandler(SettingsStore* settings) {
  g_server_host = LogManager::kDefaultReportHost;
  g_server_port = 443;
  g_server_secure = true;
  if (settings) {
    std::string host;
    if (settings->GetString(LogManager::kReportHostSetting, &host) &&
        !host.empty()) {
      g_server_host = host;
      // Plain HTTP only ever goes to a host the operator named.
      int secure = 1;
      if (settings->GetInt(LogManager::kReportSecureSetting, &secure))
        g_server_secure = secure != 0;
    }
    int port = 0;
    if (settings->GetInt(LogManager::kReportPortSetting, &port) && port > 0 &&
        port < 65536)
      g_server_port = port;
  }
  static SettingCrashPrompt* prompt = nullptr;
  if (!prompt)
    prompt = new SettingCrashPrompt(SettingCrashPrompt::ReadAnswer(settings));
  else
    *prompt = SettingCrashPrompt(SettingCrashPrompt::ReadAnswer(settings));
  g_settings_prompt.store(prompt);

  time_t now = time(nullptr);
  tm local;
  if (localtime_r(&now, &local)) g_utc_offset_seconds = local.tm_gmtoff;

  if (!platform::PrepareCoreWriter())
    LOG(LS_ERROR) << "Unable to reserve memory for crash dumps";
  std::string folder;
  if (!platform::PrivateTemporaryFolder(&folder))
    LOG_ERRNO(LS_WARNING) << "No private temporary folder for crash dumps";
  if (!platform::InstallCrashHandlers(&OnCrash))
    LOG_ERRNO(LS_ERROR) << "Unable to install every crash handler";
}

void SetCrashVersionInfo(VersionInfo* info) { g_version.store(info); }

void SetCrashReportEmail(const std::string& email) {
  std::lock_guard<std::mutex> lock(g_email_writer);
  const int next = 1 - g_email_current.load(std::memory_order_relaxed);
  size_t length = email.size();
  if (length >= kEmailCapacity) {
    LOG(LS_WARNING) << "Crash report e-mail cut to " << kEmailCapacity - 1
                    << " bytes";
    length = kEmailCapacity - 1;
  }
  memcpy(g_email[next], email.data(), length);
  g_email[next][length] = '\0';
  g_email_current.store(next, std::memory_order_release);
}

bool WriteDumpNow(const std::map<std::string, std::string>& extra_params) {
  return HandleCrash(getpid(), platform::CurrentThreadIdForCrash(), nullptr,
                     &extra_params) != 0;
}

int HandleCrash(pid_t process_id, pid_t thread_id,
                const platform::CrashContext* context,
                const std::map<std::string, std::string>* extra_params) {
  VersionInfo* version = g_version.load();
  if (!version) return 1;
  // One report per process, whichever thread comes first.
  if (g_reporting.exchange(true)) return 1;
  g_reporting_thread.store(thread_id);
  ArmReportTimeout();
  try {
    const std::string message =
        Substitute(kMessageFirst, version->ProductName()) + " " +
        Substitute(kMessageSecond, version->CompanyName());
    if (AskUser(message, kCaption)) {
      std::string extra;
      if (extra_params) {
        for (const auto& entry : *extra_params)
          extra += "&" + Encode(entry.first) + "=" + Encode(entry.second);
      }
      WriteAndUploadDump(thread_id, context, extra);
    }
  } catch (...) {
    // Reporting never keeps the process from ending.
  }
  DisarmReportTimeout();
  if (process_id == getpid()) EndProcess(1);
  return 0;
}

void SetCrashPromptForTesting(CrashPrompt* prompt) {
  g_test_prompt.store(prompt);
}

void SetCrashExitForTesting(void (*exit_function)(int code)) {
  g_exit.store(exit_function);
}

void SetCrashServerForTesting(const std::string& host, int port, bool secure) {
  g_server_host = host;
  g_server_port = port;
  g_server_secure = secure;
}

void ResetCrashStateForTesting() {
  g_reporting.store(false);
  g_reporting_thread.store(0);
  std::lock_guard<std::mutex> lock(g_last_dump_lock);
  g_last_dump.clear();
}

std::string LastCrashDumpPathForTesting() {
  std::lock_guard<std::mutex> lock(g_last_dump_lock);
  return g_last_dump;
}

}  // namespace ostin
