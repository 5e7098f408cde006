// The checks every row of the engine's API interfaces shares, for the
// interfaces' tests: before Init a row records 8026 and fails; after Init,
// given a deleted channel, a channel row records 8002 and fails.
#ifndef MORVA_VOICE_ENGINE_TESTING_API_ROWS_H_
#define MORVA_VOICE_ENGINE_TESTING_API_ROWS_H_

#include <functional>
#include <string>
#include <vector>

namespace morva {

class VoEBase;

namespace voe_test {

struct ApiRow {
  const char* name;
  // Calls the row on |channel|; the row's result (a false flag counts as
  // -1).
  std::function<int(int channel)> call;
  // Whether the row looks the channel up.
  bool channel_row = true;
};

// Runs |rows| on |base|'s engine, which must not be initialised yet, then
// initialises it, makes and deletes a channel and runs the channel rows on
// it. Every row must fail with the shared code; the rows that did not, or
// "" when all did.
std::string ApiRowStateAndChannelFaults(VoEBase& base, const std::vector<ApiRow>& rows);

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_API_ROWS_H_
