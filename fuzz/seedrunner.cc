// Runs a fuzz target once over each input it is given (files, or folders of
// files), the way the fuzzer itself replays a corpus, for builds without the
// fuzzer's runtime: the unit-test build runs every target over its seed
// corpus under the checkers this way. Options ("-name=value") are taken and
// ignored, so the command line is the fuzzer's own.
//
//   <target> [-option...] <file or folder>...
//
// Each input is handed over in a buffer of exactly its size, so that a read
// past its end is a checker's report. The input's name is printed before it
// runs, so a crash or a hang names it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool SeedRunnerReadFile(const std::filesystem::path& path,
                        std::vector<char>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in),
                std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-') continue;
    std::error_code error;
    if (std::filesystem::is_directory(arg, error)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry :
           std::filesystem::directory_iterator(arg, error)) {
        if (entry.is_regular_file(error)) files.push_back(entry.path());
      }
      if (error) {
        std::fprintf(stderr, "seedrunner: cannot list %s: %s\n", arg.c_str(),
                     error.message().c_str());
        return 1;
      }
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (std::filesystem::is_regular_file(arg, error)) {
      inputs.emplace_back(arg);
    } else {
      std::fprintf(stderr, "seedrunner: no such input: %s\n", arg.c_str());
      return 1;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "seedrunner: no inputs given\n");
    return 1;
  }
  std::vector<char> bytes;
  for (const auto& path : inputs) {
    if (!SeedRunnerReadFile(path, &bytes)) {
      std::fprintf(stderr, "seedrunner: cannot read %s\n", path.c_str());
      return 1;
    }
    std::fprintf(stderr, "seedrunner: running %s (%zu bytes)\n", path.c_str(),
                 bytes.size());
    // A buffer of the input's size exactly (new of 0 bytes is a non-null
    // pointer that no byte may be read through).
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
  }
  std::fprintf(stderr, "seedrunner: %zu inputs ran\n", inputs.size());
  return 0;
}
