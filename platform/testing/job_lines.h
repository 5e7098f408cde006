// The --jobs mode of the test tools: many runs of one tool in one process,
// so that a check of thousands of cases starts the tool once.
//
// Each line of standard input holds the arguments of one run (without the
// program name), separated by tabs. After the run's own output the loop
// prints a line break and "exit N" on a line of its own, N the status the
// run would have exited with, and flushes, so a caller can write a line and
// read up to that answer; the output is what comes before the marker less
// that one line break (so it need not end in one).
#ifndef PLATFORM_TESTING_JOB_LINES_H_
#define PLATFORM_TESTING_JOB_LINES_H_

#include <cstdio>
#include <string>
#include <vector>

namespace vesk_testing {

// Feeds every line of standard input to |run| as (argc, argv) with |program|
// as argv[0]; returns 0 at the end of the input.
inline int RunJobLines(const char* program, int (*run)(int argc, char** argv)) {
  std::string line;
  int c = 0;
  while (c != EOF) {
    line.clear();
    while ((c = getchar()) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty()) break;
    std::vector<std::string> fields{program};
    size_t start = 0;
    while (true) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    std::vector<char*> args;
    for (std::string& f : fields) args.push_back(f.data());
    args.push_back(nullptr);
    const int status = run(static_cast<int>(fields.size()), args.data());
    fflush(stderr);
    printf("\nexit %d\n", status);
    fflush(stdout);
  }
  return 0;
}

}  // namespace vesk_testing

#endif  // PLATFORM_TESTING_JOB_LINES_H_
