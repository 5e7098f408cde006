#include "morva/voice_engine/testing/api_rows.h"

#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voice_engine_defines.h"

namespace morva {
namespace voe_test {

namespace {

void ApiRowsExpect(VoEBase& base, const ApiRow& row, int channel, int error, const char* when,
                   std::string& faults) {
  const int result = row.call(channel);
  const int last = base.LastError();
  if (result != -1 || last != error) {
    faults += std::string(row.name) + " " + when + ": result " + std::to_string(result) +
              ", last error " + std::to_string(last) + "\n";
  }
}

}  // namespace

std::string ApiRowStateAndChannelFaults(VoEBase& base, const std::vector<ApiRow>& rows) {
  std::string faults;
  for (const ApiRow& row : rows)
    ApiRowsExpect(base, row, 0, VE_NOT_INITIALIZED, "before Init", faults);
  if (base.Init() != 0) return faults + "Init failed\n";
  const int channel = base.CreateChannel();
  if (channel < 0 || base.DeleteChannel(channel) != 0) return faults + "no channel to delete\n";
  for (const ApiRow& row : rows) {
    if (row.channel_row)
      ApiRowsExpect(base, row, channel, VE_CHANNEL_NOT_FOUND, "on a deleted channel", faults);
  }
  return faults;
}

}  // namespace voe_test
}  // namespace morva
