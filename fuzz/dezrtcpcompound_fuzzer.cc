// Received RTCP compounds through the kit's reader; every report read is
// written back and must read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/dez/dezrtcp.h"

// Parses the input as an RTCP compound, then writes each report alone into a local buffer and
// parses it again. The second parse must succeed and yield one report with the same SSRC and block
// count; other fields are not compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::DezRtcpCompound compound;
  platform::DezRtcpCompoundConstruct(&compound, platform::DezGetDefaultAllocator());
  const bool whole = platform::DezRtcpCompoundParse(&compound, data, size);
  // A failed parse must name an error, yet the reports it left in the vector still go through the
  // loop.
  if (!whole && compound.error == nullptr) abort();
  for (size_t i = 0; i < platform::DezVectorSize(&compound.reports); ++i) {
    const platform::DezRtcpReport* report = platform::DezVectorAt(&compound.reports, i);
    // A sender report takes 28 bytes before its blocks and 24 for each block.
    uint8_t out[28 + 24 * platform::kDezRtcpMaxReportBlocks];
    uint8_t* pos = out;
    if (!platform::DezRtcpWriteReport(report, &pos, out + sizeof out)) abort();
    platform::DezRtcpCompound again;
    platform::DezRtcpCompoundConstruct(&again, platform::DezGetDefaultAllocator());
    if (!platform::DezRtcpCompoundParse(&again, out, static_cast<size_t>(pos - out)) ||
        platform::DezVectorSize(&again.reports) != 1 ||
        platform::DezVectorAt(&again.reports, 0)->block_count != report->block_count ||
        platform::DezVectorAt(&again.reports, 0)->ssrc != report->ssrc) {
      abort();
    }
    platform::DezRtcpCompoundDestruct(&again);
  }
  platform::DezRtcpCompoundDestruct(&compound);
  return 0;
}
