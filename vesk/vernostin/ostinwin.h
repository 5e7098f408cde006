// The helper application as the process runs it: the module handle and its
// version record, crash handling, process priority, socket and COM start-up,
// the firewall exception, the hidden window that receives close, shed and
// power messages, the updater's did-run mark and crash reports.

#ifndef VESK_VERNOSTIN_OSTINWIN_H_
#define VESK_VERNOSTIN_OSTINWIN_H_

#include <map>
#include <memory>
#include <string>

#include "platform/desktop/msgwin.h"
#include "vesk/vernostin/ostinapp.h"

namespace ostin {

class OstinWin : public OstinApp {
 public:
  // The graceful-shutdown message of the hidden window.
  static constexpr platform::UINT kShedMsg = platform::WM_USER + 1;

  // Stores itself as the process's application.
  OstinWin();
  ~OstinWin() override;

  // The process's application object, or null.
  static OstinWin* Instance();

  // The helper module's handle (set by the entry point before Init).
  void set_module_handle(platform::HMODULE module) { module_ = module; }
  platform::HMODULE module_handle() const { return module_; }

  int Init() override;
  // Creates the hidden window around OstinBase's loop.
  int Run() override;
  void Shutdown() override;
  void Quit() override;
  void OnCallInitiated(const std::string& jid, bool is_video,
                       bool is_incoming) override;
  void OnActiveConnectionChanged(BrowserConnection* connection) override;
  // OstinBase's handling, then the process ends with exit code 1.
  void OnWatchdogTimeout() override;
  void ReportSystemSnapshot(
      const std::map<std::string, std::string>& snapshot) override;

  // The hidden window while Run runs, else null.
  platform::HWND window_handle() const;

 protected:
  // Ends the process; a seam for tests.
  virtual void ExitProcess(int code);

 private:
  class HostWindow;

  void SetUpFirewall();

  platform::HMODULE module_ = nullptr;
  std::unique_ptr<HostWindow> window_;
  bool crash_version_set_ = false;
  bool sockets_started_ = false;
  bool com_started_ = false;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINWIN_H_
