// One command line of the processing modules split into tokens: every
// token handed out, looked ahead at and compared, until the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The command is one text; a zero byte ends it as it ends a string.
  const std::string textL(reinterpret_cast<const char*>(data), size);
  ebs_Command commandL{ebs_String(textL.c_str())};
  for (int32 stepL = 0; stepL <= commandL.text().length(); ++stepL) {
    (void)commandL.token(3);
    (void)commandL.is("copy");
    (void)commandL.tokenEnd(commandL.position());
    (void)commandL.token();
    // Every token moves the position on, so the text's length bounds this.
    if (!commandL.advance()) break;
  }
  return 0;
}
