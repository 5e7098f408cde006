// The result code of the registry and component layers: negative values are
// failures, the rest success.
#ifndef PLATFORM_COM_HRESULT_H_
#define PLATFORM_COM_HRESULT_H_

#include <cstdint>

namespace platform {

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

inline constexpr bool HResultSucceeded(HRESULT hr) { return hr >= 0; }

// A system error code e > 0 becomes 0x80070000 | (e & 0xFFFF); 0 and
// negative values (already HRESULTs) are returned as they are.
inline constexpr HRESULT HResultFromWin32(int32_t error) {
  return error > 0 ? static_cast<HRESULT>(0x80070000u |
                                          (static_cast<uint32_t>(error) & 0xFFFFu))
                   : error;
}

}  // namespace platform

#endif  // PLATFORM_COM_HRESULT_H_
