// Tests only: the text of an expected error, and a fresh folder under the
// temporary folder, removed with its files.
#ifndef TARSEL_COMMON_TESTSUPPORT_H_
#define TARSEL_COMMON_TESTSUPPORT_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

// The text of the |Error| that |callA| throws; "(nothing thrown)" when it
// returns.
template <class Error, class Call>
std::string tarselThrownText(Call callA) {
  try {
    callA();
  } catch (const Error& errorA) {
    return errorA.text();
  }
  return "(nothing thrown)";
}

// The bytes that |objectA| writes in the form |typeA|.
inline std::string tarselObjectBytes(const ebs_Object& objectA,
                                     esm_IOType typeA) {
  ebs_ByteArr bytesL;
  objectA.writeToByteArr(bytesL, typeA);
  return std::string(reinterpret_cast<const char*>(bytesL.dataE),
                     static_cast<size_t>(bytesL.sizeE));
}

// Whether two objects compare equal through the base class's operator.
inline bool sameObject(const ebs_Object& aA, const ebs_Object& bA) { return aA == bA; }

// Collects the texts of ebs_printf while it lives.
class TarselMessageSink {
 public:
  TarselMessageSink() : previous_(ert_setMessageOutput(&TarselMessageSink::Add)) {
    Texts().clear();
  }
  ~TarselMessageSink() { ert_setMessageOutput(previous_); }
  const std::vector<std::string>& texts() const { return Texts(); }

 private:
  static std::vector<std::string>& Texts() {
    static std::vector<std::string> textsL;
    return textsL;
  }
  static void Add(const char* textA) { Texts().push_back(textA); }
  ert_MessageOutput previous_;
};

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

#endif  // TARSEL_COMMON_TESTSUPPORT_H_
