#include "vesk/vernostin/driverinterceptor.h"

#include <mutex>
#include <string>

#include "platform/com/com.h"
#include "platform/versionrecord.h"
#include "vesk/base/logging.h"
#include "vesk/vernostin/dummyclassobject.h"

namespace ostin {

namespace {

// The longest executable path the process name is taken from.
constexpr size_t kMaxModulePath = 260;

struct InterceptState {
  std::mutex lock;
  bool installed = false;
  DummyClassObject* dummy = nullptr;
  uint32_t cookies[2] = {0, 0};
  // Registrations that succeeded, and which table entry each belongs to.
  int registered = 0;
  size_t entries[2] = {0, 0};
};

// One intercepted class: the executable it applies to (null: every
// process) and its class id.
struct DriverIntercept {
  const char* process_name;
  platform::CLSID clsid;
};

const DriverIntercept kDriverIntercepts[] = {
    // The system's own capture filter for older capture drivers.
    {nullptr,
     {0x1B544C22, 0xFD0B, 0x11CE,
      {0x8C, 0x63, 0x00, 0xAA, 0x00, 0x44, 0xB5, 0x1E}}},
    // A second capture filter that must not open the camera in the browser
    // ({59EEE2C5-1D34-4BB8-88FE-554261E9EF9C}).
    {nullptr,
     {0x59EEE2C5, 0x1D34, 0x4BB8,
      {0x88, 0xFE, 0x55, 0x42, 0x61, 0xE9, 0xEF, 0x9C}}},
};
constexpr size_t kDriverInterceptCount =
    sizeof(kDriverIntercepts) / sizeof(kDriverIntercepts[0]);
static_assert(sizeof(kDriverIntercepts) / sizeof(kDriverIntercepts[0]) ==
                  sizeof(InterceptState::cookies) / sizeof(uint32_t),
              "one cookie per intercept");

InterceptState& State() {
  static InterceptState* state = new InterceptState;
  return *state;
}

// The file-name part of the process's executable ("" when unknown).
std::string ProcessFileName() {
  std::string path;
  if (!platform::GetModuleFileName(nullptr, &path)) return std::string();
  if (path.size() > kMaxModulePath) path.resize(kMaxModulePath);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace


bool InstallDriverIntercepts() {
  InterceptState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.installed) return true;
  state.installed = true;
  state.dummy = new DummyClassObject();
  state.registered = 0;
  const std::string process = ProcessFileName();

  bool result = true;
  for (size_t i = 0; i < kDriverInterceptCount; ++i) {
    const DriverIntercept& intercept = kDriverIntercepts[i];
    if (intercept.process_name && process != intercept.process_name) continue;
    uint32_t cookie = 0;
    platform::HRESULT hr = platform::CoRegisterClassObject(
        intercept.clsid, state.dummy, platform::CLSCTX_INPROC_SERVER,
        platform::REGCLS_MULTIPLEUSE, &cookie);
    if (platform::Failed(hr)) {
      LOG(LS_ERROR) << "Driver intercept failed for CLSID #" << i
                    << "; skipping";
      result = false;
      continue;
    }
    state.cookies[state.registered] = cookie;
    state.entries[state.registered] = i;
    ++state.registered;
  }
  return result;
}

bool RemoveDriverIntercepts() {
  InterceptState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (!state.installed) return true;
  bool result = true;
  for (int i = 0; i < state.registered; ++i) {
    if (platform::Failed(platform::CoRevokeClassObject(state.cookies[i]))) {
      LOG(LS_ERROR) << "Failed to revoke driver intercept registrations #"
                    << state.entries[i];
      result = false;
    }
    state.cookies[i] = 0;
  }
  state.registered = 0;
  // The table's references are ignored by Release, so the object is deleted
  // here - but only when every registration is gone: after a failed
  // revocation the table may still hand it out, and a small leak is better
  // than a dangling class object.
  if (result) delete state.dummy;
  state.dummy = nullptr;
  state.installed = false;
  return result;
}

size_t DriverInterceptCount() { return kDriverInterceptCount; }

std::string DriverInterceptClassId(size_t index) {
  if (index >= kDriverInterceptCount) return std::string();
  return platform::GuidToString(kDriverIntercepts[index].clsid);
}

bool DriverInterceptsInstalled() {
  InterceptState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.installed;
}

}  // namespace ostin
