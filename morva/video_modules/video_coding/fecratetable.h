// The delta-frame FEC rate (0..255 scale, never above 127) by effective
// rate index (0..49, rows) and packet loss (0..255 scale clamped to 0..128,
// columns).
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_FECRATETABLE_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_FECRATETABLE_H_

#include <cstdint>

namespace morva {

constexpr int kFecRateTableRows = 50;
constexpr int kFecRateTableColumns = 129;

// |row| and |column| are clamped into the table.
uint8_t FecRateTable(int row, int column);

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_FECRATETABLE_H_
