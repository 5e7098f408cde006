/*
 * Supplies the definitions behind the stream error classes declared in the header.
 */
#include "tarsel_legacy/Kernel/common/src/esm_error.h"

ERT_DEFINE_ERROR_CLASS(esm_Error)
ERT_DEFINE_ERROR_CLASS(esm_BoundsError)
ERT_DEFINE_ERROR_CLASS(esm_AccessError)
ERT_DEFINE_ERROR_CLASS(esm_HandleError)
ERT_DEFINE_ERROR_CLASS(esm_NotFoundError)
