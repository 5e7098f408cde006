// Received H.264 SVC payloads: the draft-02 PACSI reader and the
// intra/parameter-set walk over STAP-A aggregates. Every contained unit the
// reader reports lies inside the input; what it accepts builds back to a
// PACSI that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/dezh264rtp.h"

namespace {
struct H264SvcFuzzSpan {
  const uint8_t* begin;
  const uint8_t* end;
  size_t seen;
};
void H264SvcFuzzContained(void* user, const uint8_t* nal, size_t length) {
  auto* span = static_cast<H264SvcFuzzSpan*>(user);
  if (length == 0 || nal < span->begin || nal + length > span->end) abort();
  span->seen += length + 2;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::DezH264RtpPacketContainsIntraOrParameterSet(data, size);
  platform::DezH264SvcNalHeader header;
  platform::DezH264SvcNalHeaderFromNalUnit(data, size, &header);
  platform::DezH264SvcPacsi pacsi;
  H264SvcFuzzSpan span{data, data + size, 0};
  const char* error = nullptr;
  if (platform::DezH264SvcPacsiParseDraft02(data, size, &pacsi, H264SvcFuzzContained, &span,
                                           &error)) {
    if (span.seen + platform::kDezH264PacsiDraft02Length != size) abort();
    platform::DezDataBuffer built;
    if (!platform::DezH264SvcPacsiBuild(&pacsi, &built, platform::DezGetDefaultAllocator())) {
      return 0;
    }
    platform::DezH264SvcPacsi again;
    if (!platform::DezH264SvcPacsiParseDraft02(built.data, built.length, &again, nullptr, nullptr,
                                              nullptr) ||
        again.intra != pacsi.intra || again.first_of_layer != pacsi.first_of_layer ||
        again.end_of_layer != pacsi.end_of_layer || again.tl0_pic_idx != pacsi.tl0_pic_idx ||
        again.header.dependency_id != pacsi.header.dependency_id ||
        again.header.temporal_id != pacsi.header.temporal_id) {
      abort();
    }
    platform::DezDataBufferRelease(&built);
  } else if (error == nullptr) {
    abort();
  }
  return 0;
}
