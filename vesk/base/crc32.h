// CRC-32 of ISO-HDLC / IEEE 802.3 (reflected polynomial 0xEDB88320).
#ifndef VESK_BASE_CRC32_H_
#define VESK_BASE_CRC32_H_

#include <cstddef>
#include <cstdint>

namespace vesk_base {

// The CRC-32 of the bytes continued from |start|, the result over the bytes
// before them; 0 starts a new CRC.
uint32_t UpdateCrc32(uint32_t start, const void* buf, size_t len);

}  // namespace vesk_base

#endif  // VESK_BASE_CRC32_H_
