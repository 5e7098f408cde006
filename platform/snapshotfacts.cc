/*
 * Computes a memory load figure and a list of audio-using processes from a tree laid out like
 * /proc. The process search walks the numbered folders under the root, keeps those owned by the
 * effective user, and tests each through its maps file first and its descriptor links second. Only
 * a match has its name looked up. A process whose files cannot be read simply fails these tests,
 * so it drops out without ending the search. Nothing is kept between calls.
 */
#include "platform/snapshotfacts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/processes.h"

namespace platform {

namespace {

std::string ReadLink(const std::string& path) {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the returned count has to set the length of the
  // string.
  ssize_t n = readlink(path.c_str(), buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n));
}

// Whether a line of a maps file names one of |modules|.
bool MapsNameModule(const std::string& folder,
                    const std::vector<std::string>& modules) {
  if (modules.empty()) return false;
  std::ifstream maps(folder + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // The name is the sixth field; it starts with "/" for files.
    size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::string name = PathBaseName(line.substr(slash));
    const std::string deleted = " (deleted)";
    // The kernel appends this mark once the file was unlinked, for example by an upgrade:
    // "libasound.so.2 (deleted)" must still match "libasound.so.2".
    if (name.size() > deleted.size() &&
        name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
      name.resize(name.size() - deleted.size());
    if (std::find(modules.begin(), modules.end(), name) != modules.end())
      return true;
  }
  return false;
}

bool HoldsSoundDevice(const std::string& folder) {
  DIR* fds = opendir((folder + "/fd").c_str());
  if (!fds) return false;
  bool found = false;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    const std::string target = ReadLink(folder + "/fd/" + entry->d_name);
    // Nine is the length of "/dev/snd/". The empty string of an unreadable link does not match.
    if (target.compare(0, 9, "/dev/snd/") == 0) {
      found = true;
      break;
    }
  }
  closedir(fds);
  return found;
}

std::string ProcessName(const std::string& folder) {
  std::string name = PathBaseName(ReadLink(folder + "/exe"));
  const std::string deleted = " (deleted)";
  if (name.size() > deleted.size() &&
      name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
    name.resize(name.size() - deleted.size());
  // The link is unreadable or absent for some processes, so the command name stands in.
  if (!name.empty()) return name;
  std::ifstream comm(folder + "/comm");
  std::getline(comm, name);
  return name;
}

}  // namespace

int MemoryLoadPercent(const std::string& proc_root) {
  std::ifstream file(proc_root + "/meminfo");
  if (!file) return -1;
  long long total = -1, available = -1, free = -1, buffers = 0, cached = 0;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string key;
    long long value;
    // Lines without a key and a number are passed over; the trailing unit is never read.
    if (!(in >> key >> value) || value < 0) continue;
    if (key == "MemTotal:") total = value;
    else if (key == "MemAvailable:") available = value;
    else if (key == "MemFree:") free = value;
    else if (key == "Buffers:") buffers = value;
    else if (key == "Cached:") cached = value;
  }
  if (available < 0 && free >= 0) available = free + buffers + cached;
  if (total <= 0 || available < 0) return -1;
  if (available > total) available = total;
  // The division rounds the available share down, so the load rounds up: 1 of 3 available gives
  // 100 - 33 = 67. The clamp above keeps this from going below 0.
  return static_cast<int>(100 - (100 * available) / total);
}

std::vector<AudioProcess> FindAudioProcesses(
    const std::string& proc_root, const std::vector<std::string>& modules,
    pid_t exclude_pid) {
  std::vector<AudioProcess> found;
  DIR* root = opendir(proc_root.c_str());
  if (!root) return found;
  const uid_t me = geteuid();
  while (dirent* entry = readdir(root)) {
    pid_t pid;
    if (!ParseProcessId(entry->d_name, &pid) || pid == exclude_pid) continue;
    const std::string folder = proc_root + "/" + entry->d_name;
    struct stat facts;
    // Only the user's own processes: others' are none of our business and
    // mostly unreadable anyway.
    if (stat(folder.c_str(), &facts) != 0 || facts.st_uid != me) continue;
    if (!MapsNameModule(folder, modules) && !HoldsSoundDevice(folder))
      continue;
    AudioProcess process;
    process.pid = pid;
    process.name = ProcessName(folder);
    found.push_back(process);
  }
  closedir(root);
  // readdir promises no order, so the ascending pids come from this sort.
  std::sort(found.begin(), found.end(),
            [](const AudioProcess& a, const AudioProcess& b) {
              return a.pid < b.pid;
            });
  return found;
}

}  // namespace platform
