#include "vesk/vernostin/plugin/common/pluginutils.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/paths.h"
#include "platform/processes.h"
#include "vesk/base/filestream.h"
#include "vesk/base/filesystem.h"
#include "vesk/base/logging.h"
#include "vesk/base/pathname.h"
#include "vesk/base/stringops.h"
#include "vesk/base/url.h"
#include "vesk/base/win32window.h"
#include "vesk/vernostin/driverinterceptor.h"
#include "vesk/vernostin/ostinpathhelper.h"
#include "vesk/vernostin/settingsstore.h"

namespace ostin {

namespace {

// Hosts of the maker's web applications: each admits the host itself and
// every host below it.
const char* const kPublicHostPatterns[] = {
    "*mail.orvane.test", "*talk.orvane.test", "*plus.orvane.test",
    "*vesk.orvane.test", "*meet.orvane.test", "*orvanevideo.test",
};

// The maker's internal domains; they count only with plugin_enable_corp_host.
const char* const kInternalHostPatterns[] = {
    "*.corp.orvane.test",
    "*.int.orvane.test",
    "*.sandbox.orvane.test",
};

// A pattern "*name" stands for the host "name" and the hosts ending with
// ".name"; a bare suffix match would also let "evilname" in. Patterns that
// already start with "*." are matched as they are.
bool MatchesHostPattern(const std::string& host, const std::string& pattern) {
  if (pattern.size() > 1 && pattern[0] == '*' && pattern[1] != '.') {
    const std::string name = pattern.substr(1);
    return vesk_base::string_match(host, name) ||
           vesk_base::string_match(host, "*." + name);
  }
  return vesk_base::string_match(host, pattern);
}

template <size_t N>
bool MatchesAny(const std::string& host, const char* const (&patterns)[N]) {
  for (const char* pattern : patterns) {
    if (MatchesHostPattern(host, pattern)) return true;
  }
  return false;
}

// The per-user data folder of the plugin, not created: where an installer
// that writes no install_dir puts the helper.
bool GetFallbackOstinFolder(std::string* folder, int* result) {
  std::string root = platform::UserDataRoot();
  std::string absolute;
  if (root.empty() || !platform::AbsolutePath(root, &absolute)) {
    *result = ENOENT;
    return false;
  }
  if (absolute.back() != '/') absolute += '/';
  *folder = absolute + PluginUtils::kOrganizationName + "/" +
            PluginUtils::kApplicationName + "/";
  return true;
}

}  // namespace

bool PluginUtils::IsAllowedUrl(const std::string& url) {
  SettingsStore settings;
  return IsAllowedHost(url, &settings);
}

bool PluginUtils::IsAllowedHost(const std::string& url,
                                SettingsStore* settings) {
  // Only http and https URLs have a host; the URL class takes it from the
  // authority after any user information, without port, path or query.
  vesk_base::Url parsed(url);
  const std::string& host = parsed.host();
  if (host.empty()) return false;
  if (MatchesAny(host, kPublicHostPatterns)) return true;
  int enable_corp = 0;
  if (settings && settings->GetInt(kEnableCorpHostSetting, &enable_corp) &&
      enable_corp != 0) {
    return MatchesAny(host, kInternalHostPatterns);
  }
  return false;
}

std::string PluginUtils::DefaultLogPath() {
  vesk_base::Pathname folder;
  if (!vesk_base::Filesystem::default_filesystem()->GetAppDataFolder(&folder,
                                                                     true)) {
    return std::string();
  }
  folder.SetFilename(kDefaultLogFileName);
  return folder.pathname();
}

void PluginUtils::SetupLogging() {
  SettingsStore settings;
  SetupLogging(&settings);
}

void PluginUtils::SetupLogging(SettingsStore* settings) {
  vesk_base::Filesystem* fs = vesk_base::Filesystem::default_filesystem();
  fs->SetApplicationName(kApplicationName);
  fs->SetOrganizationName(kOrganizationName);

  int level = vesk_base::LS_INFO;
  std::string level_text;
  if (settings && settings->GetString(kLogLevelSetting, &level_text) &&
      !level_text.empty()) {
    level = vesk_base::LogMessage::ParseLogSeverity(level_text);
  }
  // The debugger output never gets less than info lines.
  vesk_base::LogMessage::LogToDebug(level < vesk_base::LS_INFO
                                        ? level
                                        : static_cast<int>(vesk_base::LS_INFO));

  std::string path;
  if (settings) settings->GetString(kLogPathSetting, &path);
  if (path.empty()) {
    LOG(LS_INFO) << "No bp log location saved, using default.";
    path = DefaultLogPath();
  }
  vesk_base::LogMessage::LogTimestamps(true);

  if (path.empty()) return;
  auto stream = std::make_unique<vesk_base::FileStream>();
  int error = 0;
  if (stream->Open(vesk_base::Pathname(path).pathname(), "w", &error)) {
    stream->DisableBuffering();
    vesk_base::LogMessage::LogToStream(stream.release(), level);
  } else {
    // Only the debugger output is left.
    vesk_base::LogMessage::LogToStream(nullptr, vesk_base::kLogSeverityNone);
  }
}

std::string PluginUtils::OstinCommandLine(const std::string& folder) {
  std::string path = folder;
  if (path.empty() || !vesk_base::Pathname::IsFolderDelimiter(path.back())) {
    path += vesk_base::Pathname::DefaultFolderDelimiter();
  }
  path += kOstinExecutable;
  return "\"" + path + "\"";
}

bool PluginUtils::StartOstin(int* error) {
  LOG(LS_VERBOSE) << "PluginUtils::StartOstin: ";
  int ignored = 0;
  if (!error) error = &ignored;
  *error = 0;

  std::string folder;
  if (!OstinPathHelper::GetInstallPath(&folder)) {
    LOG(LS_WARNING) << "Failed to get VeskHost path from registry";
    int result = 0;
    if (!GetFallbackOstinFolder(&folder, &result)) {
      LOG(LS_ERROR) << "Unable to retrieve folder path. hresult=" << result;
      folder.clear();
    }
  }
  if (folder.empty()) {
    LOG(LS_ERROR) << "Failed to get VeskHost path. Unable to start plugin.";
    *error = -1;
    return false;
  }

  const std::string command_line = OstinCommandLine(folder);
  // The program is the command line without its quotes; it gets no
  // arguments, and the started helper is not tracked.
  const std::string program = command_line.substr(1, command_line.size() - 2);
  const int result =
      platform::StartDetachedProcess(program, std::vector<std::string>(),
                                     nullptr);
  if (result != 0) {
    *error = result;
    errno = result;
    LOG_ERRNO(LS_ERROR) << "Failed to start VeskHost, path=" << command_line;
    return false;
  }
  LOG(LS_INFO) << "Started VeskHost, path=" << command_line;
  return true;
}

bool PluginUtils::OnModuleAttach() {
  SetupLogging();
  InstallDriverIntercepts();
  return true;
}

void PluginUtils::OnModuleDetach() {
  RemoveDriverIntercepts();
  vesk_base::LogMessage::LogToStream(nullptr, vesk_base::kLogSeverityNone);
  vesk_base::Win32Window::Shutdown();
}

bool PluginUtils::InstallDriverIntercepts() {
  return ostin::InstallDriverIntercepts();
}

bool PluginUtils::RemoveDriverIntercepts() {
  return ostin::RemoveDriverIntercepts();
}

}  // namespace ostin
