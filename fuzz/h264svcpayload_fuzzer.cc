// Received H.264 SVC payloads: the draft-02 PACSI reader, the STAP-A walk
// and the intra/parameter-set test over it, and the syntax readers of
// parameter sets and slice headers on every unit. Every contained unit the
// readers report lies inside the input; what the PACSI reader accepts
// builds back to a PACSI that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/dez/dezh264rtp.h"
#include "platform/dez/dezh264syntax.h"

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

// The parameter-set and slice readers on one unit, with the sets found so
// far.
void H264SvcFuzzSyntax(const uint8_t* nal, size_t length,
                       std::vector<platform::DezH264SpsInfo>* sps,
                       std::vector<platform::DezH264PpsInfo>* pps) {
  platform::DezH264SpsInfo s;
  if (platform::DezH264ParseSps(nal, length, &s)) {
    if (s.width_mbs == 0 || s.crop_left + s.crop_right >= s.width_mbs * 16) abort();
    sps->push_back(s);
  }
  platform::DezH264PpsInfo p;
  if (platform::DezH264ParsePps(nal, length, &p)) pps->push_back(p);
  std::vector<const platform::DezH264SpsInfo*> sps_list;
  std::vector<const platform::DezH264PpsInfo*> pps_list;
  for (const auto& i : *sps) sps_list.push_back(&i);
  for (const auto& i : *pps) pps_list.push_back(&i);
  const int qp = platform::DezH264SliceQp(nal, length, sps_list.data(), sps_list.size(),
                                          pps_list.data(), pps_list.size());
  if (qp < -1 || qp > 51) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::DezH264RtpPacketContainsIntraOrParameterSet(data, size);
  std::vector<platform::DezH264SpsInfo> sps;
  std::vector<platform::DezH264PpsInfo> pps;
  platform::DezH264StapAIterator it;
  size_t count = 0;
  if (platform::DezH264RtpPacketParseStapA(data, size, &it, &count)) {
    const uint8_t* nal;
    size_t length;
    size_t walked = 0;
    bool error = false;
    while (platform::DezH264RtpPacketGetNextNalFromStapA(&it, &nal, &length, &error)) {
      if (length == 0 || nal < data || nal + length > data + size) abort();
      H264SvcFuzzSyntax(nal, length, &sps, &pps);
      ++walked;
    }
    if (error || walked != count) abort();
  } else {
    H264SvcFuzzSyntax(data, size, &sps, &pps);
  }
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
