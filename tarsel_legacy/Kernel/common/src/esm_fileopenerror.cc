/*
 * Turns a failed open into a thrown stream error whose text names the calling method and the file.
 */
#include "tarsel_legacy/Kernel/common/src/esm_fileopenerror.h"

#include "tarsel_legacy/Kernel/common/src/esm_error.h"

void esm_throwFileOpenError(platform::TarselOpenResult resultA,
                            const char* signatureA, const char* fileA,
                            const char* notFoundA, const char* accessA) {
  switch (resultA) {
    case platform::TarselOpenResult::kNotFound:
      throw esm_NotFoundError("%s: (File '%s') %s", signatureA, fileA,
                              notFoundA);
    case platform::TarselOpenResult::kAccess:
      throw esm_AccessError("%s: (File '%s') %s", signatureA, fileA, accessA);
    case platform::TarselOpenResult::kHandle:
      throw esm_HandleError(
          "%s: (File '%s') No more file handles available (too many open "
          "files)",
          signatureA, fileA);
    // Takes in each result without a case of its own, so that control cannot fall out of a
    // function declared [[noreturn]].
    default:
      throw esm_Error("%s: could not open file '%s'", signatureA, fileA);
  }
}
