// The question put to the user before a crash is reported. There is no
// dialog here: the answer is the one the user chose beforehand in the setting
// "crash_report_answer" (1 = report, anything else or absent = do not), and
// the question is logged so that the log shows what was decided.
#ifndef VESK_VERNOSTIN_CRASHPROMPT_H_
#define VESK_VERNOSTIN_CRASHPROMPT_H_

#include <string>

namespace ostin {

class SettingsStore;

class CrashPrompt {
 public:
  virtual ~CrashPrompt() {}
  // True when the error is to be reported. Called on the crashing thread.
  virtual bool Ask(const std::string& message, const std::string& caption) = 0;
};

// The default prompt: answers with a choice fixed at construction.
class SettingCrashPrompt : public CrashPrompt {
 public:
  explicit SettingCrashPrompt(bool answer) : answer_(answer) {}

  // The setting's choice; no report when |settings| is null or the setting
  // is absent.
  static bool ReadAnswer(SettingsStore* settings);

  bool Ask(const std::string& message, const std::string& caption) override;
  bool answer() const { return answer_; }

 private:
  bool answer_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_CRASHPROMPT_H_
