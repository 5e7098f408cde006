// Static helpers shared by both plugin files: which pages may use the plugin,
// the plugin's own log file, starting the helper executable, and what the
// plugin runs when the browser loads and unloads it.

#ifndef VESK_VERNOSTIN_PLUGIN_COMMON_PLUGINUTILS_H_
#define VESK_VERNOSTIN_PLUGIN_COMMON_PLUGINUTILS_H_

#include <string>

namespace ostin {

class SettingsStore;

class PluginUtils {
 public:
  PluginUtils() = delete;

  // Names given to the Filesystem; they decide the per-user data folder of
  // the plugin log and of the port files.
  static constexpr const char kOrganizationName[] = "Orvane";
  static constexpr const char kApplicationName[] = "Orvane Vesk Plugin";
  // The helper launcher inside the install folder (started without
  // arguments).
  static constexpr const char kOstinExecutable[] = "veskhost";
  static constexpr const char kDefaultLogFileName[] = "ovbplugin.log";

  // Settings read by the plugin (per-user key of the product).
  static constexpr const char kEnableCorpHostSetting[] =
      "plugin_enable_corp_host";
  static constexpr const char kLogLevelSetting[] = "plugin_log_level";
  static constexpr const char kLogPathSetting[] = "plugin_log_path";

  // IsAllowedHost with a settings store of its own.
  static bool IsAllowedUrl(const std::string& url);
  // True when |url| is an http or https URL whose host is one of the public
  // hosts (the name itself or a subdomain of it) or, with
  // plugin_enable_corp_host set, one of the internal domains.
  static bool IsAllowedHost(const std::string& url, SettingsStore* settings);

  // Module attach: names the Filesystem, sets the severities and opens the
  // plugin log (truncated at every load).
  static void SetupLogging();
  static void SetupLogging(SettingsStore* settings);
  // The log file used when plugin_log_path is empty or absent.
  static std::string DefaultLogPath();

  // Starts one helper process, not tracked afterwards. |*error| is 0 on
  // success, the system's error of the process start, or -1 when no helper
  // folder is known.
  static bool StartOstin(int* error);
  // The command line StartOstin runs for |folder| (quoted, no arguments).
  static std::string OstinCommandLine(const std::string& folder);

  // The sequence both plugin files run when the browser loads them and when
  // it unloads them. Attach always succeeds; the ActiveX file refuses the
  // load itself before calling it when its module set-up failed.
  static bool OnModuleAttach();
  static void OnModuleDetach();

  // Hooks for the capture driver interceptor. The COM layer installs and
  // removes the intercepts; until it is built these do nothing and succeed.
  static bool InstallDriverIntercepts();
  static bool RemoveDriverIntercepts();
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PLUGIN_COMMON_PLUGINUTILS_H_
