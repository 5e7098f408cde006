#include "vesk/vernostin/crashprompt.h"

#include "vesk/base/logging.h"
#include "vesk/vernostin/settingsstore.h"

namespace ostin {

namespace {
const char kAnswerSetting[] = "crash_report_answer";
}  // namespace

bool SettingCrashPrompt::ReadAnswer(SettingsStore* settings) {
  int value = 0;
  // Reporting sends the process's memory away: only on the user's explicit
  // choice.
  return settings && settings->GetInt(kAnswerSetting, &value) && value == 1;
}

bool SettingCrashPrompt::Ask(const std::string& message,
                             const std::string& caption) {
  LOG(LS_INFO) << "ostin::SettingCrashPrompt::Ask: " << caption << ": "
               << message << " " << (answer_ ? "Yes" : "No") << " (setting "
               << kAnswerSetting << ")";
  return answer_;
}

}  // namespace ostin
