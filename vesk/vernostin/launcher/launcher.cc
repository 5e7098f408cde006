// The helper's launcher: loads the helper module that lies beside it and
// enters it. Its exit code is the helper's result.

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr char kModuleName[] = "libveskhost.so";
constexpr char kEntryName[] = "vn_main";

// The folder of this executable, with a trailing "/"; empty when unknown.
std::string OwnFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return std::string();
  std::string folder(path, static_cast<size_t>(n));
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return std::string();
  return folder.substr(0, slash + 1);
}

}  // namespace

int main() {
  const std::string folder = OwnFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "veskhost: cannot find the launcher's own folder\n");
    return -1;
  }
  const std::string module_path = folder + kModuleName;
  void* module = ::dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "veskhost: cannot load %s: %s\n", module_path.c_str(),
                 ::dlerror());
    return -1;
  }
  using EntryPoint = int (*)();
  auto entry = reinterpret_cast<EntryPoint>(::dlsym(module, kEntryName));
  if (!entry) {
    std::fprintf(stderr, "veskhost: %s has no %s\n", module_path.c_str(),
                 kEntryName);
    return -1;
  }
  // The module stays loaded until the process ends: its threads and exit
  // handlers may still refer to it.
  return entry();
}
