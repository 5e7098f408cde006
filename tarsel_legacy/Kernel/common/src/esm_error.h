// Stream errors: files that cannot be opened, text values that cannot be
// parsed, stream references with no stream attached.
#ifndef TARSEL_COMMON_ESM_ERROR_H_
#define TARSEL_COMMON_ESM_ERROR_H_

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

ERT_DECLARE_ERROR_CLASS(esm_Error, ert_Error);
// Writing past the end of a stream that cannot grow; a write index beyond
// the file.
ERT_DECLARE_ERROR_CLASS(esm_BoundsError, esm_Error);
// Permission denied, or the path is a directory.
ERT_DECLARE_ERROR_CLASS(esm_AccessError, esm_Error);
// No more file handles.
ERT_DECLARE_ERROR_CLASS(esm_HandleError, esm_Error);
// The file or the path is not found.
ERT_DECLARE_ERROR_CLASS(esm_NotFoundError, esm_Error);

#endif  // TARSEL_COMMON_ESM_ERROR_H_
