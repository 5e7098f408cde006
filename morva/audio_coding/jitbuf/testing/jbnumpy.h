// numpy (Debian's /usr/bin/python3) as an oracle for the jitter buffer's
// tests: rows of numbers in, rows out.
#ifndef MORVA_AUDIO_CODING_JITBUF_TESTING_JBNUMPY_H_
#define MORVA_AUDIO_CODING_JITBUF_TESTING_JBNUMPY_H_

#include <string>
#include <vector>

namespace jitbuf_testing {

bool JbNumpyAvailable();

// Runs |code| with numpy as np and |rows| (a list of float64 arrays) given;
// the code sets |out| to a list of 1-D arrays, which come back. Empty when
// python or the code fails.
std::vector<std::vector<double>> JbRunNumpy(const std::string& code,
                                            const std::vector<std::vector<double>>& rows);

}  // namespace jitbuf_testing

#endif  // MORVA_AUDIO_CODING_JITBUF_TESTING_JBNUMPY_H_
