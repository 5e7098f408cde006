// Tests only: a fresh folder under the temporary folder, removed with its
// files.
#ifndef TARSEL_COMMON_TESTFOLDER_H_
#define TARSEL_COMMON_TESTFOLDER_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/filesystem.h"

class TarselTestFolder {
 public:
  TarselTestFolder() {
    std::string templateL = platform::TemporaryFolder() + "/tarselXXXXXX";
    path_ = mkdtemp(templateL.data());
  }
  ~TarselTestFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  // Makes the folder |subA| (ending in '/') or a file holding |contentA|;
  // returns its full name.
  std::string make(const std::string& subA,
                   const std::string& contentA = "x") const {
    std::string fullL = path_ + "/" + subA;
    if (subA.back() == '/') {
      mkdir(fullL.c_str(), 0700);
    } else {
      std::ofstream(fullL, std::ios::binary) << contentA;
    }
    return fullL;
  }
  std::string read(const std::string& fullA) const {
    std::ifstream inL(fullA, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(inL), {});
  }

 private:
  std::string path_;
};

#endif  // TARSEL_COMMON_TESTFOLDER_H_
