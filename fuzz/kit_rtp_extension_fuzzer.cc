// A received RTP header-extension element area through the vendor parser
// with every reader registered, as a peer's packet reaches it: whatever it
// holds, the walk ends and the attributes it leaves have their sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dez/session/dezrtpextensionheader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dez;
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  DezRtpExtensionHeaderParser parser;
  DezRtpExtensionHeaderParserConstruct(&parser);
  // The connection's ids come from the negotiation: try the usual ones and
  // one table with a reader on every id.
  const bool all = size > 0 && (data[0] & 1) != 0;
  for (int id = 1; id <= 14; ++id) {
    DezRtpExtensionHeaderReader reader = nullptr;
    if (id == 6 || (all && id % 3 == 0)) reader = DezRtpExtensionHeaderParseTfrc;
    if (id == 7 || (all && id % 3 == 1)) reader = DezRtpExtensionHeaderParseSessionSeq;
    if (id == 8 || (all && id % 3 == 2)) reader = DezRtpExtensionHeaderParseEnergy;
    DezRtpExtensionHeaderParserRegister(&parser, id, reader, static_cast<uint32_t>(id));
  }
  DezMediaPayload packet;
  if (DezMediaPayloadConstruct(&packet, a) == nullptr) return 0;
  platform::DezDataBuffer area;
  if (platform::DezDataBufferConstruct(&area, size, a) == nullptr) {
    DezMediaPayloadDestruct(&packet);
    return 0;
  }
  if (size > 0) std::memcpy(area.data, data, size);
  const bool any = DezRtpExtensionHeaderParserParseExtension(&parser, &area, &packet);
  if (any != (packet.count > 0)) abort();
  DezTfrcValues tfrc;
  if (DezRtpExtensionHeaderGetTfrc(&packet, &tfrc) && tfrc.round_trip_time > 0xFFFFFF) abort();
  uint32_t seq = 0;
  if (DezRtpExtensionHeaderGetSessionSeq(&packet, &seq) && seq > 0xFFFFFF) abort();
  DezEnergy energy;
  if (DezRtpExtensionHeaderGetEnergy(&packet, &energy) && (energy.level > 127 || energy.flag > 1)) {
    abort();
  }
  platform::DezDataBufferRelease(&area);
  DezMediaPayloadDestruct(&packet);
  return 0;
}
