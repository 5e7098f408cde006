/*
 * Data passes through a fresh temporary directory: the rows are written as text, a script wraps
 * the given code, and the child process writes its answer to a third file that is parsed back line
 * by line. Cleanup follows whether or not the child succeeded.
 */
#include "morva/audio_coding/jitbuf/testing/jbnumpy.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace jitbuf_testing {

bool JbNumpyAvailable() {
  return std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") == 0;
}

std::vector<std::vector<double>> JbRunNumpy(const std::string& code,
                                            const std::vector<std::vector<double>>& rows) {
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char dir[] = "/tmp/jbnumpy_XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string in = std::string(dir) + "/in.txt";
  const std::string script = std::string(dir) + "/run.py";
  const std::string out = std::string(dir) + "/out.txt";
  {
    // The block closes the stream, which flushes the rows before Python opens the file. 17
    // significant digits bring a double back unchanged.
    std::ofstream file(in);
    file.precision(17);
    for (const auto& row : rows) {
      for (double v : row) file << v << " ";
      file << "\n";
    }
  }
  {
    std::ofstream file(script);
    // The code is pasted in at top level, so it must start unindented. A blank line becomes an
    // empty array, which keeps row positions.
    file << "import sys\nimport numpy as np\n"
         << "rows = [np.array(l.split(), float) for l in open(sys.argv[1]).read().splitlines()]\n"
         << "out = []\n"
         << code << "\n"
         << "with open(sys.argv[2], 'w') as f:\n"
         << "    for r in out:\n"
         << "        f.write(' '.join(repr(float(v)) for v in np.ravel(r)) + '\\n')\n";
  }
  std::vector<std::vector<double>> result;
  const std::string command = "/usr/bin/python3 " + script + " " + in + " " + out;
  if (std::system(command.c_str()) == 0) {
    std::ifstream file(out);
    std::string line;
    while (std::getline(file, line)) {
      std::istringstream values(line);
      std::vector<double> row;
      double v;
      while (values >> v) row.push_back(v);
      result.push_back(row);
    }
  }
  std::remove(in.c_str());
  std::remove(script.c_str());
  std::remove(out.c_str());
  // rmdir takes only an empty directory, so the files go first.
  rmdir(dir);
  return result;
}

}  // namespace jitbuf_testing
