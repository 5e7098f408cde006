// For tests only: a PipeWire graph of the test's own. Starts a session bus
// (dbus-daemon --session --fork), the PipeWire daemon and its session
// manager (WirePlumber) with a private runtime folder, so that runs side by
// side never meet, and ends them (and removes the folder) when destroyed.
// The daemon alone can be stopped and started again, for a daemon that
// goes away. One that is not installed or does not come up says why, with
// the program's own output.
#ifndef PLATFORM_PIPEWIRE_PWTESTDAEMON_TESTUTIL_H_
#define PLATFORM_PIPEWIRE_PWTESTDAEMON_TESTUTIL_H_

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <pipewire/pipewire.h>

#include "platform/testing/missing.h"

// The client library's call macros compare its unsigned version numbers
// with plain ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"

namespace platform {

class PwTestDaemon {
 public:
  PwTestDaemon() = default;
  ~PwTestDaemon() { Stop(); }
  PwTestDaemon(const PwTestDaemon&) = delete;
  PwTestDaemon& operator=(const PwTestDaemon&) = delete;

  // False with |*why| when a program is missing or does not come up.
  bool Start(std::string* why) {
    for (const char* program : {"dbus-daemon", "pipewire", "wireplumber"}) {
      if (vesk_testing::ProgramOnPath(program).empty()) {
        *why = std::string(program) + " is not installed (scripts/setup installs it)";
        return false;
      }
    }
    char pattern[] = "/tmp/vesk-pw-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      *why = "no temporary folder";
      return false;
    }
    dir_ = pattern;
    chmod(dir_.c_str(), 0700);
    mkdir((dir_ + "/state").c_str(), 0700);
    mkdir((dir_ + "/config").c_str(), 0700);
    const std::string bus = "dbus-daemon --session --fork --print-address=1 --print-pid=1 "
                            "--address=unix:path=" + dir_ + "/bus 2>" + dir_ + "/dbus.log";
    FILE* p = popen(bus.c_str(), "r");
    char line[512];
    if (p == nullptr || fgets(line, sizeof(line), p) == nullptr) {
      if (p != nullptr) pclose(p);
      *why = "dbus-daemon did not start" + vesk_testing::ServerOutput(dir_ + "/dbus.log");
      return false;
    }
    bus_address_ = line;
    bus_address_.erase(bus_address_.find_last_not_of("\r\n") + 1);
    if (fgets(line, sizeof(line), p) != nullptr) bus_pid_ = atoi(line);
    pclose(p);
    if (!StartDaemon(why)) return false;
    manager_pid_ = Spawn("wireplumber", "wireplumber.log");
    if (manager_pid_ <= 0 || !WaitForManager()) {
      *why = "wireplumber did not come up" + Ended(&manager_pid_) +
             vesk_testing::ServerOutput(dir_ + "/wireplumber.log");
      return false;
    }
    return true;
  }

  // The daemon alone, stopped and started again.
  bool StartDaemon(std::string* why) {
    daemon_pid_ = Spawn("pipewire", "pipewire.log");
    for (int i = 0; i < 200 && daemon_pid_ > 0; ++i) {
      if (access(Socket().c_str(), F_OK) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    *why = "pipewire did not come up" + Ended(&daemon_pid_) +
           vesk_testing::ServerOutput(dir_ + "/pipewire.log");
    return false;
  }
  void StopDaemon() { End(&daemon_pid_); }

  void Stop() {
    End(&manager_pid_);
    End(&daemon_pid_);
    if (bus_pid_ > 0) {
      kill(bus_pid_, SIGTERM);
      bus_pid_ = 0;
    }
    if (!dir_.empty()) {
      const std::string rm = "rm -rf '" + dir_ + "'";
      if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir_.c_str());
      dir_.clear();
    }
  }

  std::string Socket() const { return dir_ + "/pipewire-0"; }
  const std::string& RuntimeDir() const { return dir_; }
  const std::string& BusAddress() const { return bus_address_; }

 private:
  pid_t Spawn(const char* program, const char* log) {
    const std::string log_path = dir_ + "/" + log;
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir_;
    const std::string pw_runtime = "PIPEWIRE_RUNTIME_DIR=" + dir_;
    const std::string bus = "DBUS_SESSION_BUS_ADDRESS=" + bus_address_;
    const std::string state = "XDG_STATE_HOME=" + dir_ + "/state";
    const std::string config = "XDG_CONFIG_HOME=" + dir_ + "/config";
    const std::string home = "HOME=" + dir_;
    const char* path = getenv("PATH");
    const std::string path_var = std::string("PATH=") + (path ? path : "/usr/bin:/bin");
    // Nothing between fork and exec allocates: other threads may hold the
    // allocator's lock.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    char* env[] = {const_cast<char*>(runtime.c_str()), const_cast<char*>(pw_runtime.c_str()),
                   const_cast<char*>(bus.c_str()),     const_cast<char*>(state.c_str()),
                   const_cast<char*>(config.c_str()),  const_cast<char*>(home.c_str()),
                   const_cast<char*>(path_var.c_str()), nullptr};
    char* argv[] = {const_cast<char*>(program), nullptr};
    execvpe(program, argv, env);
    _exit(127);
  }

  // " (it exited with status N)" when the child |*pid| has ended (then
  // reaped and |*pid| 0), else "".
  static std::string Ended(pid_t* pid) {
    int status = 0;
    if (*pid <= 0 || waitpid(*pid, &status, WNOHANG) != *pid) return "";
    *pid = 0;
    return " (it " + vesk_testing::WaitStatusText(status) + ")";
  }

  static void End(pid_t* pid) {
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
        *pid = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    *pid = 0;
  }

  // The session manager is up once its "default" metadata is in the graph.
  bool WaitForManager() {
    pw_init(nullptr, nullptr);
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (HasDefaultMetadata()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool HasDefaultMetadata() {
    struct State {
      pw_main_loop* loop;
      bool found = false;
      int seq = 0;
    } state{pw_main_loop_new(nullptr)};
    pw_context* context = pw_context_new(pw_main_loop_get_loop(state.loop), nullptr, 0);
    pw_core* core = pw_context_connect(
        context, pw_properties_new(PW_KEY_REMOTE_NAME, Socket().c_str(), nullptr), 0);
    if (core != nullptr) {
      pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
      spa_hook registry_listener{}, core_listener{};
      pw_registry_events registry_events{};
      registry_events.version = PW_VERSION_REGISTRY_EVENTS;
      registry_events.global = [](void* data, uint32_t, uint32_t, const char* type, uint32_t,
                                  const spa_dict* props) {
        auto* s = static_cast<State*>(data);
        const char* name = props ? spa_dict_lookup(props, "metadata.name") : nullptr;
        if (type && strcmp(type, "PipeWire:Interface:Metadata") == 0 && name &&
            strcmp(name, "default") == 0) {
          s->found = true;
        }
      };
      pw_core_events core_events{};
      core_events.version = PW_VERSION_CORE_EVENTS;
      core_events.done = [](void* data, uint32_t id, int seq) {
        auto* s = static_cast<State*>(data);
        if (id == PW_ID_CORE && seq == s->seq) pw_main_loop_quit(s->loop);
      };
      core_events.error = [](void* data, uint32_t, int, int, const char*) {
        pw_main_loop_quit(static_cast<State*>(data)->loop);
      };
      pw_registry_add_listener(registry, &registry_listener, &registry_events, &state);
      pw_core_add_listener(core, &core_listener, &core_events, &state);
      state.seq = pw_core_sync(core, PW_ID_CORE, 0);
      pw_main_loop_run(state.loop);
      spa_hook_remove(&registry_listener);
      spa_hook_remove(&core_listener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
      pw_core_disconnect(core);
    }
    pw_context_destroy(context);
    pw_main_loop_destroy(state.loop);
    return state.found;
  }

  std::string dir_;
  std::string bus_address_;
  pid_t bus_pid_ = 0;
  pid_t daemon_pid_ = 0;
  pid_t manager_pid_ = 0;
};

}  // namespace platform

#pragma GCC diagnostic pop

#endif  // PLATFORM_PIPEWIRE_PWTESTDAEMON_TESTUTIL_H_
