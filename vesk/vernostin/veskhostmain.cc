#include "vesk/vernostin/veskhostmain.h"

#include <atomic>
#include <memory>

#include "platform/desktop/termsignals.h"
#include "platform/heaptrim.h"
#include "vesk/base/flags.h"
#include "vesk/base/thread.h"
#include "vesk/base/win32socketserver.h"
#include "vesk/vernostin/logmanager.h"
#include "vesk/vernostin/ostinwin.h"

namespace ostin {
namespace {

std::atomic<platform::HMODULE> g_module{nullptr};

// Flags keep pointers into the argv they were parsed from; the next call
// (tests run several in one process) must not see them.
void ResetFlags() {
  for (vesk_base::Flag* flag = vesk_base::FlagList::list(); flag;
       flag = flag->next()) {
    switch (flag->type()) {
      case vesk_base::Flag::BOOL:
        *flag->bool_variable() = flag->bool_default();
        break;
      case vesk_base::Flag::INT:
        *flag->int_variable() = flag->int_default();
        break;
      case vesk_base::Flag::FLOAT:
        *flag->float_variable() = flag->float_default();
        break;
      case vesk_base::Flag::STRING:
        *flag->string_variable() = flag->string_default();
        break;
    }
  }
}

int RunApplication(int argc, char** argv) {
  // An unknown or malformed flag is reported by the parser on standard
  // error; the helper runs with what was parsed before it.
  vesk_base::FlagList::SetFlagsFromCommandLine(&argc, argv, false);

  auto app = std::make_unique<OstinWin>();
  app->set_module_handle(HelperModuleHandle());
  int result = app->Init();
  if (result == OstinBase::kResultOk) {
    app->log_manager()->Cancel();
    result = app->Run();
    app->Shutdown();
  } else if (result == OstinBase::kResultFailed) {
    app->log_manager()->Save("init");
  }
  app.reset();
  return result;
}

}  // namespace

platform::HMODULE HelperModuleHandle() {
  platform::HMODULE module = g_module.load();
  if (!module &&
      platform::GetModuleHandleEx(
          platform::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
              platform::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<const void*>(&vnconsole_main), &module)) {
    g_module.store(module);
  }
  return module;
}

}  // namespace ostin

extern "C" __attribute__((visibility("default"))) int vn_main() {
  vesk_base::WindowsCommandLineArguments args;
  return vnconsole_main(args.argc(), args.argv());
}

extern "C" __attribute__((visibility("default"))) int vnconsole_main(
    int argc, char** argv) {
  // Before any thread: the helper runs call after call for hours.
  platform::HoldHeapThresholds();
  vesk_base::Thread* main_thread =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  int result;
  {
    vesk_base::Win32SocketServer socket_server(main_thread);
    vesk_base::ScopedSocketServer scoped(&socket_server);
    // From here a SIGTERM or SIGINT closes the hidden window once it exists,
    // so the helper always ends through its normal shutdown.
    const bool signals = platform::InstallTermSignalHandlers();
    result = ostin::RunApplication(argc, argv);
    if (signals) platform::RemoveTermSignalHandlers();
  }
  ostin::ResetFlags();
  return result;
}
