#include "morva/video_modules/video_coding/fecratetable.h"

#include <array>

namespace morva {

namespace {

// The rows and losses the table is built from. Within a given row a loss
// takes the value of the nearest given loss at or below it; the rows between
// two given rows lie on the straight line between them, column by column,
// rounded.
constexpr int kFecGivenLossCount = 14;
constexpr int kFecGivenLosses[kFecGivenLossCount] = {
    0, 1, 2, 5, 10, 13, 20, 26, 38, 51, 64, 77, 102, 128};
constexpr int kFecGivenRowCount = 5;
constexpr int kFecGivenRows[kFecGivenRowCount] = {0, 5, 10, 20, 49};
constexpr uint8_t kFecGivenValues[kFecGivenRowCount][kFecGivenLossCount] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 11, 39, 39, 39, 51, 51},
    {0, 0, 0, 0, 27, 27, 69, 69, 69, 106, 125, 127, 127, 127},
    {0, 0, 0, 43, 53, 53, 87, 97, 125, 127, 127, 127, 127, 127},
    {0, 29, 29, 29, 70, 89, 116, 127, 127, 127, 127, 127, 127, 127},
    {0, 13, 27, 54, 85, 85, 112, 121, 127, 127, 127, 127, 127, 127}};

constexpr int FecGivenRowValue(int given, int column) {
  int at = 0;
  for (int i = 0; i < kFecGivenLossCount; ++i) {
    if (kFecGivenLosses[i] <= column) at = i;
  }
  return kFecGivenValues[given][at];
}

using FecTable =
    std::array<std::array<uint8_t, kFecRateTableColumns>, kFecRateTableRows>;

constexpr FecTable MakeFecTable() {
  FecTable table{};
  for (int g = 0; g + 1 < kFecGivenRowCount; ++g) {
    const int r0 = kFecGivenRows[g];
    const int r1 = kFecGivenRows[g + 1];
    for (int row = r0; row <= r1; ++row) {
      for (int column = 0; column < kFecRateTableColumns; ++column) {
        const int v0 = FecGivenRowValue(g, column);
        const int v1 = FecGivenRowValue(g + 1, column);
        // Round half up over the span (all values are non-negative).
        const int span = r1 - r0;
        const int scaled = v0 * (r1 - row) + v1 * (row - r0);
        int value = (2 * scaled + span) / (2 * span);
        if (column == 0) value = 0;
        if (value > 127) value = 127;
        table[row][column] = static_cast<uint8_t>(value);
      }
    }
  }
  return table;
}

constexpr FecTable kFecTable = MakeFecTable();

}  // namespace

uint8_t FecRateTable(int row, int column) {
  if (row < 0) row = 0;
  if (row >= kFecRateTableRows) row = kFecRateTableRows - 1;
  if (column < 0) column = 0;
  if (column >= kFecRateTableColumns) column = kFecRateTableColumns - 1;
  return kFecTable[row][column];
}

}  // namespace morva
