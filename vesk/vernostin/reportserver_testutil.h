// The loopback report server of the tests (testdata/reportserver.py): takes
// crash and log uploads on a port of the system's choosing and writes a JSON
// line per request to a summary file.

#ifndef VESK_VERNOSTIN_REPORTSERVER_TESTUTIL_H_
#define VESK_VERNOSTIN_REPORTSERVER_TESTUTIL_H_

#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport.h"
#include "vesk/base/socketadapters_testutil.h"

// POSIX leaves it to the program to declare this; it is passed on so that the script runs with the
// test's own environment.
extern char** environ;

namespace ostin {
namespace testing_util {

class ReportServer {
 public:
  ~ReportServer() { Stop(); }

  bool Start(const std::string& summary) {
    summary_ = summary;
    std::string python = vesk_base::testing_util::FindProgram("python3");
    std::string script =
        platform::SourcePath("vesk/vernostin/testdata/reportserver.py");
    struct stat st;
    if (python.empty() || stat(script.c_str(), &st) != 0) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The script's standard output becomes the pipe's write end, which is how its port gets back
    // here.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {python, script, summary};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the spawn call
    // has returned.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv.data(),
                         environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy left open, read() would never report end of file if the script died before
    // printing its port.
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = -1;
      return false;
    }
    // The first line is the port; a loaded machine may take a while.
    std::string line;
    pollfd p = {fds[0], POLLIN, 0};
    // A read may bring only part of the line, so reading goes on until the newline. The 30 seconds
    // apply to each wait, not to the whole loop.
    while (line.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
      char buf[64];
      ssize_t n = read(fds[0], buf, sizeof(buf));
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    // Empty or non-numeric output gives 0 and so false; pid_ stays set, and Stop() still ends the
    // child.
    port_ = atoi(line.c_str());
    return port_ > 0;
  }

  void Stop() {
    // kill() with 0 or -1 would signal a whole group of processes, not one child.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  int port() const { return port_; }

  std::vector<Json::Value> Requests() const {
    std::vector<Json::Value> out;
    std::ifstream file(summary_, std::ios::binary);
    std::stringstream in;
    in << file.rdbuf();
    std::string line;
    while (std::getline(in, line)) {
      Json::Value v;
      Json::CharReaderBuilder builder;
      std::string errors;
      std::istringstream one(line);
      // A line that does not parse as JSON is left out of the result.
      if (Json::parseFromStream(builder, one, &v, &errors)) out.push_back(v);
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string summary_;
};

}  // namespace testing_util
}  // namespace ostin

#endif  // VESK_VERNOSTIN_REPORTSERVER_TESTUTIL_H_
