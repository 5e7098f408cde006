/*
 * Turns TFRC, session-sequence and energy values into one-byte-header RTP extension elements and
 * back into packet attributes. To send, the typed Add functions lay out big-endian bytes and pass
 * them to DezRtpExtensionHeaderAddElement; padding comes last, because it relies on the bit
 * position the final element left. To receive, a parser is constructed and given readers by id,
 * and each parse hands them borrowed views of the area. The readers store fixed-size attributes in
 * host form, and the Get functions accept only those sizes.
 */
#include "dez/session/dezrtpextensionheader.h"

#include <cstring>

namespace dez {

namespace {

int DezExtensionCategory() {
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezMediaPayload", "RTP Payload Formatting");
    return h;
  }();
  return handle;
}

// Every vesk peer uses these texts.
constexpr char kDezTfrcUri[] = "http://dez.invalid/022009/extheaders.htm#tfrc";
constexpr char kDezSessionSeqUri[] = "http://dez.invalid/022009/extheaders.htm#session-seq";
constexpr char kDezEnergyUri[] = "http://dez.invalid/022009/extheaders.htm#energy";

// Attaches |size| bytes under |tag|, in a block of the packet's allocator.
bool DezExtensionAttach(DezMediaPayload* packet, uint32_t tag, const void* bytes, size_t size) {
  DezMediaPayloadItem item;
  if (DezMediaPayloadItemConstruct(&item, tag, size, packet->list.allocator) == nullptr) {
    return false;
  }
  std::memcpy(item.view.data, bytes, size);
  // The insert fails when the tag is already present, so the first element of a kind stays and a
  // repeat counts as not decoded.
  const bool inserted = DezUint32MapInsert(packet, tag, &item);
  DezMediaPayloadItemDestruct(&item);
  return inserted;
}

// Finds the attribute only if it has exactly |size| bytes, so the getters can copy a fixed amount
// without a check of their own. The view belongs to the map's item and is gone with it.
const platform::DezDataBuffer* DezExtensionAttribute(const DezMediaPayload* packet, uint32_t tag,
                                                     size_t size) {
  const DezMediaPayloadItem* item = DezUint32MapFind(packet, tag);
  if (item == nullptr || item->view.length != size) return nullptr;
  return &item->view;
}

}  // namespace

bool DezRtpExtensionHeaderAddElement(platform::DezDataBuffer* area, int id, const void* data,
                                     size_t length) {
  // Id and length share one header byte, four bits each. The length is stored minus one, so 1 to
  // 16 bytes become 0 to 15 and an empty element has no encoding. The parser takes 0 as padding
  // and 15 as a stop, so neither can be an id.
  if (id < kDezExtensionMinId || id > kDezExtensionMaxId || length == 0 ||
      length > kDezExtensionMaxData || data == nullptr) {
    return false;
  }
  // Room is rounded up to a whole 32-bit word so that later padding fits too: with 8 bytes present
  // and 3 to add, (8 + 1 + 3 + 3) / 4 * 4 gives 12.
  const size_t needed = (area->length + 1 + length + 3) / 4 * 4;
  if (!platform::DezDataBufferReserve(area, needed, nullptr)) return false;
  // Writing starts behind the bytes already there, wherever the bit position stood before, so an
  // element begins on a byte boundary.
  area->bit_position = area->length * 8;
  platform::DezDataBufferWriteBits8(area, static_cast<uint8_t>(id), 4);
  platform::DezDataBufferWriteBits8(area, static_cast<uint8_t>(length - 1), 4);
  platform::DezDataBufferWriteBytes(area, data, length);
  return true;
}

bool DezRtpExtensionHeaderAddTfrc(const DezTfrcValues* values, platform::DezDataBuffer* area,
                                  int id) {
  // The top 8 bits of the round-trip time are dropped, so 0x1000005 goes out as 00 00 05. The send
  // time keeps all 32 bits.
  const uint32_t rtt = values->round_trip_time;
  const uint32_t send = values->send_time;
  const uint8_t bytes[kDezTfrcDataLength] = {
      static_cast<uint8_t>(rtt >> 16),  static_cast<uint8_t>(rtt >> 8),
      static_cast<uint8_t>(rtt),        static_cast<uint8_t>(send >> 24),
      static_cast<uint8_t>(send >> 16), static_cast<uint8_t>(send >> 8),
      static_cast<uint8_t>(send)};
  return DezRtpExtensionHeaderAddElement(area, id, bytes, sizeof(bytes));
}

bool DezRtpExtensionHeaderAddSessionSeq(uint32_t value, platform::DezDataBuffer* area, int id) {
  const uint8_t bytes[kDezSessionSeqDataLength] = {
      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
      static_cast<uint8_t>(value)};
  return DezRtpExtensionHeaderAddElement(area, id, bytes, sizeof(bytes));
}

bool DezRtpExtensionHeaderAddEnergy(const DezEnergy* energy, platform::DezDataBuffer* area, int id) {
  // The mask keeps a level above 127 out of the flag's bit: flag 0 with level 0x85 gives 0x05.
  const uint8_t byte = static_cast<uint8_t>((energy->flag ? 0x80 : 0) | (energy->level & 0x7F));
  return DezRtpExtensionHeaderAddElement(area, id, &byte, 1);
}

platform::DezDataBuffer* DezRtpExtensionHeaderPad(platform::DezDataBuffer* area) {
  // After one energy element the position is 16, so 16 zero bits follow. The parser later skips
  // each zero byte as padding.
  if (area->bit_position % 32 != 0) {
    // The writers reserved up to the next word, so this never needs room.
    platform::DezDataBufferWriteBits64(area, 0, static_cast<int>(32 - area->bit_position % 32));
  }
  return area;
}

const char* DezRtpExtensionHeaderGetTfrcUri() { return kDezTfrcUri; }
const char* DezRtpExtensionHeaderGetSessionSeqUri() { return kDezSessionSeqUri; }
const char* DezRtpExtensionHeaderGetEnergyUri() { return kDezEnergyUri; }

DezRtpExtensionHeaderParser* DezRtpExtensionHeaderParserConstruct(
    DezRtpExtensionHeaderParser* parser) {
  for (DezRtpExtensionHeaderParserEntry& e : parser->entries) e = {nullptr, 0};
  return parser;
}

bool DezRtpExtensionHeaderParserRegister(DezRtpExtensionHeaderParser* parser, int id,
                                         DezRtpExtensionHeaderReader reader, uint32_t user) {
  if (id < kDezExtensionMinId || id > kDezExtensionMaxId) return false;
  // Id 1 is entry 0 and id 14 is entry 13. Registering an id again replaces its reader, and a null
  // reader removes it.
  parser->entries[id - 1] = {reader, reader != nullptr ? user : 0};
  return true;
}

bool DezRtpExtensionHeaderParserParseExtension(DezRtpExtensionHeaderParser* parser,
                                               const platform::DezDataBuffer* area,
                                               DezMediaPayload* packet) {
  bool result = false;
  const int category = DezExtensionCategory();
  // Positions count bits because the header fields are 4-bit groups, but they advance by whole
  // bytes, so both reads stay inside the area.
  const size_t total = area->length * 8;
  size_t position = 0;
  while (position < total) {
    uint8_t id = 0;
    uint8_t length_field = 0;
    platform::DezDataBufferReadBits4(area, position, &id);
    platform::DezDataBufferReadBits4(area, position + 4, &length_field);
    position += 8;
    if (id == 0 && length_field == 0) continue;
    if (id == 0) {
      platform::DezLog(category, platform::DEZ_LOG_DEBUG,
                       "Non-padding extension header byte %x has ID field 0", length_field);
      break;
    }
    if (id == 15) {
      platform::DezLog(category, platform::DEZ_LOG_DEBUG,
                       "Extension ID 15 encountered; terminating parse");
      break;
    }
    const size_t bits = (static_cast<size_t>(length_field) + 1) * 8;
    // The header byte is already behind |position|, so this compares data with what is left. 0x63
    // announces 4 bytes; with 2 left, 16 < 32 ends the walk before a view past the area is built.
    if (total - position < bits) {
      platform::DezLog(category, platform::DEZ_LOG_DEBUG,
                       "Extension header length is wrong: field length is %lu, only %lu bytes "
                       "remain in compound header",
                       static_cast<unsigned long>(length_field),
                       static_cast<unsigned long>((total - position) / 8));
      break;
    }
    // The caller holds the area's block for the whole walk: the element's
    // view borrows it (a reader that keeps it takes its own reference).
    platform::DezDataBuffer data = {area->block, area->data + position / 8, length_field + 1u, 0};
    // The position moves on before the reader is looked up, so an unknown id or a refusing reader
    // costs only its own element.
    position += bits;
    const DezRtpExtensionHeaderParserEntry& entry = parser->entries[id - 1];
    if (entry.reader == nullptr) {
      platform::DezLog(category, platform::DEZ_LOG_DEBUG, "Extension header had unknown ID %u", id);
    } else if (entry.reader(parser, &data, packet, entry.user)) {
      result = true;
    }
  }
  return result;
}

bool DezRtpExtensionHeaderParseTfrc(DezRtpExtensionHeaderParser*,
                                    const platform::DezDataBuffer* data, DezMediaPayload* packet,
                                    uint32_t) {
  if (data->length != kDezTfrcDataLength) return false;
  const uint8_t* b = data->data;
  // The 7 wire bytes become two words in host byte order. The casts come before the shifts because
  // a byte of 0x80 or more moved up by 24 would overflow int.
  const uint32_t words[2] = {
      static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2],
      static_cast<uint32_t>(b[3]) << 24 | static_cast<uint32_t>(b[4]) << 16 |
          static_cast<uint32_t>(b[5]) << 8 | b[6]};
  return DezExtensionAttach(packet, kDezTagTfrc, words, sizeof(words));
}

bool DezRtpExtensionHeaderParseSessionSeq(DezRtpExtensionHeaderParser*,
                                          const platform::DezDataBuffer* data,
                                          DezMediaPayload* packet, uint32_t) {
  if (data->length != kDezSessionSeqDataLength) return false;
  const uint8_t* b = data->data;
  const uint32_t value = static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
  return DezExtensionAttach(packet, kDezTagSessionSequence, &value, sizeof(value));
}

bool DezRtpExtensionHeaderParseEnergy(DezRtpExtensionHeaderParser*,
                                      const platform::DezDataBuffer* data, DezMediaPayload* packet,
                                      uint32_t) {
  if (data->length != kDezEnergyDataLength) return false;
  // Level first, then flag, the order in which DezRtpExtensionHeaderGetEnergy reads them: 0x85
  // becomes 5 and 1.
  const uint8_t bytes[2] = {static_cast<uint8_t>(data->data[0] & 0x7F),
                            static_cast<uint8_t>(data->data[0] >> 7)};
  return DezExtensionAttach(packet, kDezTagEnergy, bytes, sizeof(bytes));
}

bool DezRtpExtensionHeaderGetTfrc(const DezMediaPayload* packet, DezTfrcValues* values) {
  // 8 is the stored size, two words, and not the 7 bytes of the wire element.
  const platform::DezDataBuffer* view = DezExtensionAttribute(packet, kDezTagTfrc, 8);
  if (view == nullptr) return false;
  uint32_t words[2];
  std::memcpy(words, view->data, sizeof(words));
  values->round_trip_time = words[0];
  values->send_time = words[1];
  return true;
}

bool DezRtpExtensionHeaderGetSessionSeq(const DezMediaPayload* packet, uint32_t* value) {
  const platform::DezDataBuffer* view = DezExtensionAttribute(packet, kDezTagSessionSequence, 4);
  if (view == nullptr) return false;
  std::memcpy(value, view->data, sizeof(*value));
  return true;
}

bool DezRtpExtensionHeaderGetEnergy(const DezMediaPayload* packet, DezEnergy* energy) {
  const platform::DezDataBuffer* view = DezExtensionAttribute(packet, kDezTagEnergy, 2);
  if (view == nullptr) return false;
  energy->level = view->data[0];
  energy->flag = view->data[1];
  return true;
}

}  // namespace dez
