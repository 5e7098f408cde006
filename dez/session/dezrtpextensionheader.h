// The vendor elements of the RTP header extension (one-byte-header form,
// profile 0xBEDE): TFRC (round-trip-time estimate and send time), session
// sequence (a 24-bit counter over every packet of a media connection) and
// energy (the audio level). Writers append elements to an element area
// under construction; the parser walks a received area and hands each
// element to the reader registered for its id; the readers store what they
// decode as attributes of the received packet's attribute map.
#ifndef DEZ_SESSION_DEZRTPEXTENSIONHEADER_H_
#define DEZ_SESSION_DEZRTPEXTENSIONHEADER_H_

#include <cstddef>
#include <cstdint>

#include "dez/session/dezmediapayload.h"
#include "platform/dez/dezbuffer.h"

namespace dez {

constexpr int kDezExtensionMinId = 1;
constexpr int kDezExtensionMaxId = 14;
constexpr size_t kDezExtensionMaxData = 16;
constexpr size_t kDezTfrcDataLength = 7;
constexpr size_t kDezSessionSeqDataLength = 3;
constexpr size_t kDezEnergyDataLength = 1;

// The two values of a TFRC element or attribute, in microseconds.
struct DezTfrcValues {
  uint32_t round_trip_time;  // 24 bits on the wire
  uint32_t send_time;
};
// An energy record or attribute: level in bits 6-0 of |level|, |flag| 0 or 1.
struct DezEnergy {
  uint8_t level;
  uint8_t flag;
};

// Writers: append to |area|, an element area on a block (its block's
// allocator grows it), and return true.
bool DezRtpExtensionHeaderAddElement(platform::DezDataBuffer* area, int id, const void* data,
                                     size_t length);
bool DezRtpExtensionHeaderAddTfrc(const DezTfrcValues* values, platform::DezDataBuffer* area,
                                  int id);
bool DezRtpExtensionHeaderAddSessionSeq(uint32_t value, platform::DezDataBuffer* area, int id);
bool DezRtpExtensionHeaderAddEnergy(const DezEnergy* energy, platform::DezDataBuffer* area, int id);
// Zero bits up to the next multiple of 32 bits.
platform::DezDataBuffer* DezRtpExtensionHeaderPad(platform::DezDataBuffer* area);

const char* DezRtpExtensionHeaderGetTfrcUri();
const char* DezRtpExtensionHeaderGetSessionSeqUri();
const char* DezRtpExtensionHeaderGetEnergyUri();

struct DezRtpExtensionHeaderParser;
// A reader: true when it decoded the element and attached it to |packet|.
// |data| shares the packet's buffer for the duration of the call.
typedef bool (*DezRtpExtensionHeaderReader)(DezRtpExtensionHeaderParser* parser,
                                            const platform::DezDataBuffer* data,
                                            DezMediaPayload* packet, uint32_t user);

struct DezRtpExtensionHeaderParserEntry {
  DezRtpExtensionHeaderReader reader;
  uint32_t user;
};
struct DezRtpExtensionHeaderParser {
  DezRtpExtensionHeaderParserEntry entries[kDezExtensionMaxId];  // ids 1..14
};

DezRtpExtensionHeaderParser* DezRtpExtensionHeaderParserConstruct(
    DezRtpExtensionHeaderParser* parser);
// False for an id outside 1..14; the user value is kept only with a reader.
bool DezRtpExtensionHeaderParserRegister(DezRtpExtensionHeaderParser* parser, int id,
                                         DezRtpExtensionHeaderReader reader, uint32_t user);
// Walks the element area; true when at least one reader returned true. A
// malformed area ends the walk (logged); attributes attached before stay.
bool DezRtpExtensionHeaderParserParseExtension(DezRtpExtensionHeaderParser* parser,
                                               const platform::DezDataBuffer* area,
                                               DezMediaPayload* packet);

// The readers; false (nothing attached) for an element of the wrong length
// or when the attribute cannot be made or inserted.
bool DezRtpExtensionHeaderParseTfrc(DezRtpExtensionHeaderParser* parser,
                                    const platform::DezDataBuffer* data, DezMediaPayload* packet,
                                    uint32_t user);
bool DezRtpExtensionHeaderParseSessionSeq(DezRtpExtensionHeaderParser* parser,
                                          const platform::DezDataBuffer* data,
                                          DezMediaPayload* packet, uint32_t user);
bool DezRtpExtensionHeaderParseEnergy(DezRtpExtensionHeaderParser* parser,
                                      const platform::DezDataBuffer* data, DezMediaPayload* packet,
                                      uint32_t user);

// The attributes the readers attached, read back; false when absent or of
// the wrong size.
bool DezRtpExtensionHeaderGetTfrc(const DezMediaPayload* packet, DezTfrcValues* values);
bool DezRtpExtensionHeaderGetSessionSeq(const DezMediaPayload* packet, uint32_t* value);
bool DezRtpExtensionHeaderGetEnergy(const DezMediaPayload* packet, DezEnergy* energy);

}  // namespace dez

#endif  // DEZ_SESSION_DEZRTPEXTENSIONHEADER_H_
