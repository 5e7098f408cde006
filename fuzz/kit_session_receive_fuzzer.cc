// Received datagrams through a kit media session: each one (a 2-byte
// big-endian length, then its bytes) is read as RTP and handed to the
// session's RTP callback, or, with an RTCP packet type, read as a compound
// whose reports, goodbyes and feedback go to its RTCP callback. The session
// has a remote source 44 (secondary 45) decoded by the "H263" stand-in with
// retransmissions on, and a local source 1111 (secondary 1112) whose
// encoder answers NACKs and FIRs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezh263codec.h"
#include "platform/dez/dezrtcp.h"
#include "platform/dez/deztimer.h"
#include "platform/dez/dezudptransport.h"

namespace {

// Replays the input as a series of datagrams into one media session that is built on the first run
// and kept for the whole process, so what earlier datagrams and inputs did to the session can
// affect later ones. The entry point cuts the input into datagrams and picks a path for each by
// its second byte. Both paths end in a callback on the connection's rtp_session, while the packet,
// payload and compound objects built for a datagram are destructed before the next one is read.
const platform::DezAllocator* FuzzAlloc() { return platform::DezGetDefaultAllocator(); }

// The lambda initializes a static local, so it runs once and later calls return the same pointer,
// even a null one. The timer manager and the session are static too, because the connection is
// used long after the lambda has returned.
dez::DezMediaConnection* FuzzSession() {
  static dez::DezMediaConnection* mc = [] {
    dez::DezH263SetRetransmissionForTesting(true);
    static platform::DezTimerManager manager;
    platform::DezTimerManagerConstruct(&manager, "DezVideoEngine", 1, 0, FuzzAlloc());
    platform::DezTransport* transport = platform::DezUdpTransportCreate();
    platform::DezTransportManagerRegisterTransport("UDP", transport);
    static dez::DezClientMediaSession session{};
    dez::DezClientMediaSessionConstruct(&session, "c", "n", false, nullptr, &manager, FuzzAlloc(),
                                        nullptr);
    dez::DezClientMediaSessionRegisterDecoderPlugIn(&session, "H263",
                                                    dez::DezH263DecoderPlugInGetFactory(), nullptr);
    dez::DezClientMediaSessionRegisterEncoderPlugIn(&session, "H263",
                                                    dez::DezH263EncoderPlugInGetOps(), nullptr);
    dez::DezConnection local;
    dez::DezConnectionConstruct(&local, 0, dez::DEZ_MEDIA_VIDEO, dez::kDezProfileFeedback,
                                FuzzAlloc());
    for (int32_t id = 0; id < 2; ++id) {
      platform::DezVector<platform::DezTransportAddress> addresses;
      platform::DezVectorConstruct(&addresses, FuzzAlloc());
      const platform::DezTransportAddress any = platform::DezUdpTransportAddress(transport, 0);
      platform::DezVectorPushBack(&addresses, &any);
      dez::DezConnectionComponent component;
      dez::DezConnectionComponentConstruct(&component, id, &addresses, FuzzAlloc());
      platform::DezVectorDestruct(&addresses);
      dez::DezConnectionAddComponent(&local, &component);
      dez::DezConnectionComponentDestruct(&component);
    }
    dez::DezMediaCodecVector codecs;
    dez::DezMediaCodecVectorConstruct(&codecs, FuzzAlloc());
    dez::DezMediaCodec codec;
    dez::DezMediaCodecConstruct(&codec, 98, "H263", FuzzAlloc());
    // 90000 ticks a second is the usual RTP clock for video. The rate is set before the codec goes
    // into the vector, and the codec itself is kept until the end of the set-up because selecting
    // the codec for source 1111 needs it again.
    codec.clock_rate = 90000;
    dez::DezMediaCodecVectorPushBack(&codecs, &codec);
    dez::DezConnectionSetCodecs(&local, &codecs);
    dez::DezMediaCodecVectorDestruct(&codecs);
    dez::DezConnectionAddVendorExtensions(&local, FuzzAlloc());
    // The local description must have its components, codecs and vendor extensions by now, since
    // the connection is created from it and it is destructed right after.
    dez::DezMediaConnection* built = dez::DezClientMediaSessionCreateMediaConnection(&session, &local);
    dez::DezConnectionDestruct(&local);
    dez::DezMediaSource source;
    dez::DezMediaSourceConstruct(&source, dez::DEZ_MEDIA_VIDEO, 44, FuzzAlloc());
    dez::DezMediaSourceSetSecondary(&source, 45);
    dez::DezClientMediaSessionRegisterRemoteSource(&session, &source, nullptr);
    dez::DezMediaSourceDestruct(&source);
    // The same variable is constructed again for the local source, which is why the remote one had
    // to be destructed first.
    dez::DezMediaSourceConstruct(&source, dez::DEZ_MEDIA_VIDEO, 1111, FuzzAlloc());
    dez::DezMediaSourceSetSecondary(&source, 1112);
    dez::DezClientMediaSessionRegisterLocalSource(&session, &source, nullptr, nullptr);
    dez::DezMediaSourceDestruct(&source);
    // Source 1111 is registered first, then given its codec, and only then enabled.
    dez::DezClientMediaSessionSelectCodec(&session, 1111, &codec);
    dez::DezMediaCodecDestruct(&codec);
    dez::DezClientMediaSessionEnableLocalSource(&session, 1111, 64, 48, 30);
    return built;
  }();
  return mc;
}

// Hands over a compound piece by piece, one callback for each entry: first the reports, then the
// goodbyes, then the feedback, whatever order they had in the datagram. Each part only points into
// the compound, so the compound must stay alive until the last callback has returned.
void FuzzRtcp(dez::DezMediaConnection* mc, const uint8_t* data, size_t size) {
  platform::DezRtcpCompound compound;
  platform::DezRtcpCompoundConstruct(&compound, FuzzAlloc());
  platform::DezRtcpCompoundParse(&compound, data, size);
  for (size_t i = 0; i < platform::DezVectorSize(&compound.reports); ++i) {
    const platform::DezRtcpReport* r = platform::DezVectorAt(&compound.reports, i);
    // RTCP numbers sender reports 200 and receiver reports 201, so the type is rebuilt from the
    // sender flag.
    platform::DezRtcpReceived part{static_cast<uint8_t>(r->sender ? 200 : 201), 0, r, nullptr,
                                   nullptr, nullptr};
    dez::DezClientMediaSessionOnRtcpReceived(&mc->rtp_session, &part);
  }
  for (size_t i = 0; i < platform::DezVectorSize(&compound.byes); ++i) {
    platform::DezRtcpReceived part{platform::kDezRtcpTypeBye, 0, nullptr, nullptr,
                                   platform::DezVectorAt(&compound.byes, i), nullptr};
    dez::DezClientMediaSessionOnRtcpReceived(&mc->rtp_session, &part);
  }
  for (size_t i = 0; i < platform::DezVectorSize(&compound.feedback); ++i) {
    const platform::DezRtcpPacket* fb = platform::DezVectorAt(&compound.feedback, i);
    // Feedback keeps its own type and format, because RTCP tells feedback messages apart by the
    // two together.
    platform::DezRtcpReceived part{fb->type, fb->format, nullptr, nullptr, nullptr, fb};
    dez::DezClientMediaSessionOnRtcpReceived(&mc->rtp_session, &part);
  }
  platform::DezRtcpCompoundDestruct(&compound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dez::DezMediaConnection* mc = FuzzSession();
  if (mc == nullptr) return 0;
  // Two bytes are needed for the length prefix, so a single byte left at the end is ignored.
  while (size >= 2) {
    const size_t n = static_cast<size_t>(data[0] << 8 | data[1]);
    data += 2;
    size -= 2;
    // A length beyond the input is cut to what remains: prefix bytes 1 and 44 ask for 300, but
    // with 10 bytes left only 10 are taken. This also keeps the subtraction at the end of the loop
    // from wrapping. A zero length still uses up its prefix, so the loop always advances.
    const size_t take = n < size ? n : size;
    // In RTCP the second byte is the packet type, while in RTP it is the marker bit and a 7-bit
    // payload type. RTP packets with the marker set and payload types 72 to 78 (128 + 72 = 200)
    // therefore take the RTCP path. The size test must come first, as it guards the read of
    // data[1].
    if (take >= 2 && data[1] >= 200 && data[1] <= 206) {
      FuzzRtcp(mc, data, take);
    } else {
      platform::DezRtpPacket packet;
      platform::DezRtpPacketConstruct(&packet, FuzzAlloc());
      size_t offset = 0, length = 0;
      if (platform::DezRtpPacketParse(&packet, data, take, &offset, &length)) {
        platform::DezDataBuffer payload;
        if (platform::DezDataBufferConstruct(&payload, length, FuzzAlloc()) != nullptr) {
          if (length > 0) std::memcpy(payload.data, data + offset, length);
          const platform::DezRtpReceiveInfo info{platform::kDezTimeInfinite,
                                                 platform::kDezTimeInfinite};
          dez::DezClientMediaSessionOnRtpReceived(&mc->rtp_session, &packet, &payload, &info);
          platform::DezDataBufferRelease(&payload);
        }
      }
      // This stands outside the parse check because the record was constructed whether or not the
      // parse succeeded.
      platform::DezRtpPacketDestruct(&packet);
    }
    data += take;
    size -= take;
  }
  return 0;
}
