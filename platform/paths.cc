/*
 * Resolves path text and finds the folders that data is kept in. The two root functions choose a
 * folder from the environment and create nothing. PrivateTemporaryFolder builds on UserDataRoot
 * and makes each folder on the way down, with a stricter check on the last one.
 */
#include "platform/paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include <cerrno>
#include <string>
#include <vector>

namespace platform {

namespace {

bool CurrentFolder(std::string* folder) {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE alone means the buffer was too small; other errors end the search. Doubling from 4096
    // bytes, the last size tried is 2 MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
  *folder = buffer.data();
  return true;
}

}  // namespace

bool AbsolutePath(const std::string& path, std::string* absolute) {
  if (!absolute || path.empty()) return false;
  std::string full;
  if (path[0] == '/') {
    full = path;
  } else {
    if (!CurrentFolder(&full)) return false;
    full += '/';
    full += path;
  }

  std::vector<std::string> parts;
  size_t pos = 0;
  // The bound includes full.size() so that the end of the text closes the last part; |pos| then
  // becomes size + 1 and the loop ends.
  while (pos <= full.size()) {
    size_t next = full.find('/', pos);
    if (next == std::string::npos) next = full.size();
    std::string part = full.substr(pos, next - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    pos = next + 1;
  }

  std::string result;
  for (const std::string& part : parts) {
    result += '/';
    result += part;
  }
  // The parts carry no trailing "/", so it is put back from the input: "/a/b/../" gives "/a" and
  // then "/a/". A single test covers both cases, so "/" does not become "//".
  if (result.empty() || path.back() == '/') result += '/';
  *absolute = result;
  return true;
}

std::string UserDataRoot() {
  const char* home = getenv("VESK_HOME");
  // An empty variable counts as unset, here and for the others below.
  if (home && home[0]) return home;
  const char* data = getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return data;
  std::string folder;
  const char* env_home = getenv("HOME");
  if (env_home && env_home[0]) {
    folder = env_home;
  } else {
    // Holds the strings that |pw| points into, so |folder| must take its copy before this block
    // ends.
    std::vector<char> buffer(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 &&
        found && found->pw_dir)
      folder = found->pw_dir;
  }
  if (folder.empty()) return std::string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/.local/share";
}

std::string MachineDataRoot() {
  const char* root = getenv("VESK_MACHINE_ROOT");
  if (root && root[0]) return root;
  return "/var/lib/vesk";
}

namespace {

// Makes |path| a private folder of ours, creating it when missing.
bool EnsurePrivateFolder(const std::string& path, bool check_private) {
  // EEXIST says only that something has this name; the checks below find out what it is.
  if (mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) return false;
  // Our own folders must not be links; the shared ones above may be.
  struct stat facts;
  if ((check_private ? lstat(path.c_str(), &facts)
                     : stat(path.c_str(), &facts)) != 0)
    return false;
  // The stat call succeeded, so errno must be set by hand. With |check_private| a link to a folder
  // ends here too, because lstat describes the link itself.
  if (!S_ISDIR(facts.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  if (!check_private) return true;
  if (facts.st_uid != geteuid()) {
    errno = EPERM;
    return false;
  }
  // Mode 0755 has group and other bits set and is cut to 0700; a folder already at 0700 is left
  // alone.
  if ((facts.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
      chmod(path.c_str(), S_IRWXU) != 0)
    return false;
  return true;
}

}  // namespace

bool PrivateTemporaryFolder(std::string* folder) {
  std::string root = UserDataRoot();
  // No system call has failed here, so errno is set for the caller.
  if (root.empty()) {
    errno = ENOENT;
    return false;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // The root and its parents may be shared with other programs of the user:
  // only require them to be folders; our own folder below must be private.
  for (size_t slash = root.find('/', 1); slash != std::string::npos;
       slash = root.find('/', slash + 1)) {
    // For /home/u/.local/share this visits /home, /home/u and /home/u/.local; the root itself
    // follows after the loop. Parents come first because mkdir makes one level only.
    if (!EnsurePrivateFolder(root.substr(0, slash), false)) return false;
  }
  if (!EnsurePrivateFolder(root, false)) return false;
  const std::string path = root + "/tmp";
  if (!EnsurePrivateFolder(path, true)) return false;
  *folder = path + "/";
  return true;
}


}  // namespace platform
