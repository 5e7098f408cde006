/*
 * Converts STUN messages to bytes and back, and adds and checks their integrity and fingerprint
 * attributes. StunMessage::Read takes the header, asks the virtual GetAttributeValueType for the
 * kind of each attribute and lets the created attribute read its own value, so a subclass adds
 * attribute types by overriding that one method. AddAttribute keeps a running message length,
 * which Write puts out as it stands. Integrity has to be added after the attributes it should
 * cover and the fingerprint last of all, because each is computed over the bytes before it.
 */
#include "vesk/p2p/base/stun.h"

#include <cstring>
#include <utility>

#include "vesk/base/crc32.h"
#include "vesk/base/logging.h"
#include "vesk/base/messagehash.h"

namespace p2p {

using vesk_base::ByteBuffer;
using vesk_base::IPAddress;
using vesk_base::SocketAddress;

const char STUN_ERROR_REASON_BAD_REQUEST[] = "BAD REQUEST";
const char STUN_ERROR_REASON_UNAUTHORIZED[] = "UNAUTHORIZED";
const char STUN_ERROR_REASON_STALE_CREDENTIALS[] = "STALE CREDENTIALS";
const char STUN_ERROR_REASON_ROLE_CONFLICT[] = "ROLE CONFLICT";
const char STUN_ERROR_REASON_SERVER_ERROR[] = "SERVER ERROR";

namespace {

// Ports are XORed with the upper half of the cookie. With STUN's 0x2112A442 that is 0x2112, so
// port 0x1234 is sent as 0x3326.
constexpr uint16_t kStunPortXor = static_cast<uint16_t>(kStunMagicCookie >> 16);
// Value sizes without the attribute header: a zero byte, a family byte and two port bytes, then 4
// or 16 address bytes.
constexpr size_t kStunAddressIPv4Length = 8;
constexpr size_t kStunAddressIPv6Length = 20;
// The largest value a 16-bit length field can hold.
constexpr size_t kStunMaxLength = 0xFFFF;
// A new message's transaction id: legacy length, all "0".
const char kStunInitialTransactionId[] = "0000000000000000";

// Rounds up to a multiple of 4: 5 becomes 8, while 0 and 8 stay as they are.
size_t StunPadded(size_t length) {
  return (length + 3) & ~static_cast<size_t>(3);
}

uint16_t StunGetBE16(const char* p) {
  // The bytes go through uint8_t because a signed char of 0x80 or more would spread its sign over
  // the upper bits.
  return static_cast<uint16_t>((static_cast<uint8_t>(p[0]) << 8) |
                               static_cast<uint8_t>(p[1]));
}

void StunSetBE16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v >> 8);
  p[1] = static_cast<char>(v & 0xFF);
}

uint32_t StunGetBE32(const char* p) {
  return (static_cast<uint32_t>(StunGetBE16(p)) << 16) | StunGetBE16(p + 2);
}

// The bytes are copied in network order, which is how in_addr stores them, so nothing is swapped.
IPAddress StunIPv4FromBytes(const uint8_t* b) {
  in_addr a;
  std::memcpy(&a, b, 4);
  return IPAddress(a);
}

IPAddress StunIPv6FromBytes(const uint8_t* b) {
  in6_addr a;
  std::memcpy(&a, b, 16);
  return IPAddress(a);
}

}  // namespace

// --- StunAttribute ---------------------------------------------------------

void StunAttribute::ConsumePadding(ByteBuffer* buf, size_t length) {
  size_t pad = StunPadded(length) - length;
  // Missing padding is no error at this point: with fewer bytes left than the pad, nothing is
  // consumed.
  if (pad > 0 && buf->Length() >= pad) buf->Consume(pad);
}

// Padding follows the value but is not counted in the attribute's length field: a 5-byte value is
// followed by three zeros.
void StunAttribute::WritePadding(ByteBuffer* buf, size_t length) {
  static const char kZeros[4] = {0, 0, 0, 0};
  size_t pad = StunPadded(length) - length;
  if (pad > 0) buf->WriteBytes(kZeros, pad);
}

// Makes an attribute ready for Read, with no value yet. The integer kinds take no |length| and
// keep their fixed size; an unknown kind gives null, which StunMessage::Read takes as a sign to
// skip.
std::unique_ptr<StunAttribute> StunAttribute::Create(
    StunAttributeValueType kind, uint16_t type, uint16_t length,
    const StunMessage* owner) {
  std::unique_ptr<StunAttribute> attr;
  switch (kind) {
    case STUN_VALUE_ADDRESS:
      attr = std::make_unique<StunAddressAttribute>(type, length);
      break;
    case STUN_VALUE_XOR_ADDRESS:
      attr = std::make_unique<StunXorAddressAttribute>(type, length);
      break;
    case STUN_VALUE_UINT32:
      attr = std::make_unique<StunUInt32Attribute>(type);
      break;
    case STUN_VALUE_UINT64:
      attr = std::make_unique<StunUInt64Attribute>(type);
      break;
    case STUN_VALUE_BYTE_STRING:
      attr = std::make_unique<StunByteStringAttribute>(type, length);
      break;
    case STUN_VALUE_ERROR_CODE:
      attr = std::make_unique<StunErrorCodeAttribute>(type, length);
      break;
    case STUN_VALUE_UINT16_LIST:
      attr = std::make_unique<StunUInt16ListAttribute>(type, length);
      break;
    case STUN_VALUE_UNKNOWN:
      return nullptr;
  }
  // Set before the caller reads the value, because an XOR address needs its owner's transaction id
  // to decode IPv6.
  if (attr) attr->SetOwner(owner);
  return attr;
}

std::unique_ptr<StunAddressAttribute> CreateStunAddressAttribute(
    uint16_t type) {
  return std::make_unique<StunAddressAttribute>(type, 0);
}

std::unique_ptr<StunXorAddressAttribute> CreateStunXorAddressAttribute(
    uint16_t type) {
  return std::make_unique<StunXorAddressAttribute>(type, 0);
}

std::unique_ptr<StunUInt32Attribute> CreateStunUInt32Attribute(uint16_t type) {
  return std::make_unique<StunUInt32Attribute>(type);
}

std::unique_ptr<StunUInt64Attribute> CreateStunUInt64Attribute(uint16_t type) {
  return std::make_unique<StunUInt64Attribute>(type);
}

std::unique_ptr<StunByteStringAttribute> CreateStunByteStringAttribute(
    uint16_t type) {
  return std::make_unique<StunByteStringAttribute>(type, 0);
}

std::unique_ptr<StunErrorCodeAttribute> CreateStunErrorCodeAttribute() {
  // Starts with the length of a code and an empty reason; SetReason extends it.
  return std::make_unique<StunErrorCodeAttribute>(
      STUN_ATTR_ERROR_CODE, StunErrorCodeAttribute::kMinLength);
}

std::unique_ptr<StunUInt16ListAttribute> CreateStunUnknownAttributes() {
  return std::make_unique<StunUInt16ListAttribute>(STUN_ATTR_UNKNOWN_ATTRIBUTES,
                                                   0);
}

// --- Address ---------------------------------------------------------------

StunAddressAttribute::StunAddressAttribute(uint16_t type,
                                           const SocketAddress& addr)
    : StunAttribute(type, 0) {
  // Also replaces the zero length given to the base with the one for the address family.
  SetAddress(addr);
}

StunAddressAttribute::StunAddressAttribute(uint16_t type, uint16_t length)
    : StunAttribute(type, length) {}

StunAddressFamily StunAddressAttribute::family() const {
  switch (address_.ipaddr().family()) {
    case vesk_base::kAfInet:
      return STUN_ADDRESS_IPV4;
    case vesk_base::kAfInet6:
      return STUN_ADDRESS_IPV6;
    default:
      return STUN_ADDRESS_UNDEF;
  }
}

void StunAddressAttribute::SetAddress(const SocketAddress& addr) {
  address_ = addr;
  // The length follows the family, so it must be settled before the attribute joins a message,
  // which adds the length to its total at that moment.
  switch (family()) {
    case STUN_ADDRESS_IPV4:
      SetLength(kStunAddressIPv4Length);
      break;
    case STUN_ADDRESS_IPV6:
      SetLength(kStunAddressIPv6Length);
      break;
    default:
      // An address without a family has no wire form, and Write refuses it.
      SetLength(0);
      break;
  }
}

bool StunAddressAttribute::Read(ByteBuffer* buf) {
  uint8_t unused;
  uint8_t stun_family;
  uint16_t port;
  if (!buf->ReadUInt8(&unused) || !buf->ReadUInt8(&stun_family) ||
      !buf->ReadUInt16(&port)) {
    return false;
  }
  uint8_t bytes[16];
  if (stun_family == STUN_ADDRESS_IPV4) {
    // Length and family must agree: a 20-byte value marked IPv4 would otherwise leave 12 bytes to
    // be taken for the next attribute.
    if (length() != kStunAddressIPv4Length) return false;
    if (!buf->ReadBytes(reinterpret_cast<char*>(bytes), 4)) return false;
    address_ = SocketAddress(StunIPv4FromBytes(bytes), port);
  } else if (stun_family == STUN_ADDRESS_IPV6) {
    if (length() != kStunAddressIPv6Length) return false;
    if (!buf->ReadBytes(reinterpret_cast<char*>(bytes), 16)) return false;
    address_ = SocketAddress(StunIPv6FromBytes(bytes), port);
  } else {
    return false;
  }
  return true;
}

// Port and address are parameters so that the XOR variant can pass masked values; the family still
// comes from address_.
bool StunAddressAttribute::WriteAddress(ByteBuffer* buf, uint16_t port,
                                        const IPAddress& ip) const {
  buf->WriteUInt8(0);
  buf->WriteUInt8(static_cast<uint8_t>(family()));
  buf->WriteUInt16(port);
  buf->WriteBytes(reinterpret_cast<const char*>(ip.bytes()),
                  family() == STUN_ADDRESS_IPV4 ? 4 : 16);
  return true;
}

bool StunAddressAttribute::Write(ByteBuffer* buf) const {
  if (family() == STUN_ADDRESS_UNDEF) {
    LOG(LS_ERROR) << "Error writing address attribute: unknown family.";
    return false;
  }
  return WriteAddress(buf, address_.port(), address_.ipaddr());
}

// --- XOR address -----------------------------------------------------------

StunXorAddressAttribute::StunXorAddressAttribute(uint16_t type,
                                                 const SocketAddress& addr)
    : StunAddressAttribute(type, addr) {}

StunXorAddressAttribute::StunXorAddressAttribute(uint16_t type, uint16_t length)
    : StunAddressAttribute(type, length) {}

// Masks IPv4 with the cookie, and IPv6 with the cookie followed by the 12-byte transaction id.
// Applied to a masked address it gives back the plain one, so Read and Write share it. The result
// is an unspecified address without an owner, without a known family, or for IPv6 when the id is
// not 12 bytes long.
IPAddress StunXorAddressAttribute::GetXoredIP() const {
  if (!owner()) return IPAddress();
  const IPAddress& ip = address_.ipaddr();
  uint8_t bytes[16];
  std::memcpy(bytes, ip.bytes(), 16);
  // Spelled out high byte first, so the mask does not depend on the host's byte order.
  const uint8_t cookie[4] = {static_cast<uint8_t>(kStunMagicCookie >> 24),
                             static_cast<uint8_t>(kStunMagicCookie >> 16),
                             static_cast<uint8_t>(kStunMagicCookie >> 8),
                             static_cast<uint8_t>(kStunMagicCookie)};
  switch (ip.family()) {
    case vesk_base::kAfInet:
      // Byte by byte: a first byte of 0xC0 becomes 0xC0 ^ 0x21 = 0xE1.
      for (int i = 0; i < 4; ++i) bytes[i] ^= cookie[i];
      return StunIPv4FromBytes(bytes);
    case vesk_base::kAfInet6: {
      const std::string& id = owner()->transaction_id();
      // A legacy id of 16 bytes has no cookie beside it. The check also keeps 4 + i inside the
      // 16-byte array.
      if (id.size() != kStunTransactionIdLength) return IPAddress();
      for (int i = 0; i < 4; ++i) bytes[i] ^= cookie[i];
      for (size_t i = 0; i < kStunTransactionIdLength; ++i) {
        bytes[4 + i] ^= static_cast<uint8_t>(id[i]);
      }
      return StunIPv6FromBytes(bytes);
    }
    default:
      return IPAddress();
  }
}

bool StunXorAddressAttribute::Read(ByteBuffer* buf) {
  if (!StunAddressAttribute::Read(buf)) return false;
  // XOR is its own inverse: the wire address XORed gives the plain one.
  uint16_t port = address_.port() ^ kStunPortXor;
  // GetXoredIP reads address_, which must still hold the masked address when it is called.
  address_ = SocketAddress(GetXoredIP(), port);
  return true;
}

bool StunXorAddressAttribute::Write(ByteBuffer* buf) const {
  if (family() == STUN_ADDRESS_UNDEF) {
    LOG(LS_ERROR) << "Error writing xor-address attribute: unknown family.";
    return false;
  }
  IPAddress xored = GetXoredIP();
  // Happens when the attribute was never added to a message, or for IPv6 in a message with a
  // legacy id.
  if (xored.family() == vesk_base::kAfUnspec) return false;
  return WriteAddress(buf, address_.port() ^ kStunPortXor, xored);
}

// --- Integers --------------------------------------------------------------

StunUInt32Attribute::StunUInt32Attribute(uint16_t type, uint32_t value)
    : StunAttribute(type, 4), bits_(value) {}

bool StunUInt32Attribute::Read(ByteBuffer* buf) {
  return length() == 4 && buf->ReadUInt32(&bits_);
}

bool StunUInt32Attribute::Write(ByteBuffer* buf) const {
  buf->WriteUInt32(bits_);
  return true;
}

StunUInt64Attribute::StunUInt64Attribute(uint16_t type, uint64_t value)
    : StunAttribute(type, 8), bits_(value) {}

bool StunUInt64Attribute::Read(ByteBuffer* buf) {
  return length() == 8 && buf->ReadUInt64(&bits_);
}

bool StunUInt64Attribute::Write(ByteBuffer* buf) const {
  buf->WriteUInt64(bits_);
  return true;
}

// --- Byte string -----------------------------------------------------------

StunByteStringAttribute::StunByteStringAttribute(uint16_t type)
    : StunAttribute(type, 0) {}

StunByteStringAttribute::StunByteStringAttribute(uint16_t type,
                                                 const std::string& str)
    : StunAttribute(type, 0) {
  CopyBytes(str);
}

StunByteStringAttribute::StunByteStringAttribute(uint16_t type, uint16_t length)
    : StunAttribute(type, length) {}

// Refuses more than 65535 bytes and then leaves the old value and length alone.
bool StunByteStringAttribute::CopyBytes(const void* bytes, size_t length) {
  if (length > kStunMaxLength) return false;
  bytes_.assign(static_cast<const char*>(bytes), length);
  SetLength(static_cast<uint16_t>(length));
  return true;
}

bool StunByteStringAttribute::Read(ByteBuffer* buf) {
  std::string value;
  // Read into a local first, so a short buffer leaves bytes_ unchanged.
  if (!buf->ReadString(&value, length())) return false;
  bytes_ = std::move(value);
  // A 5-byte value takes 8 bytes off the buffer, so the next attribute starts on a 4-byte
  // boundary.
  ConsumePadding(buf, length());
  return true;
}

bool StunByteStringAttribute::Write(ByteBuffer* buf) const {
  buf->WriteString(bytes_);
  WritePadding(buf, bytes_.size());
  return true;
}

// --- Error code ------------------------------------------------------------

StunErrorCodeAttribute::StunErrorCodeAttribute(uint16_t type, int code,
                                               const std::string& reason)
    : StunAttribute(type, kMinLength) {
  SetCode(code);
  SetReason(reason);
}

StunErrorCodeAttribute::StunErrorCodeAttribute(uint16_t type, uint16_t length)
    : StunAttribute(type, length) {}

// Splits the decimal code into hundreds and rest: 487 is stored as class 4 and number 87.
void StunErrorCodeAttribute::SetCode(int code) {
  class_ = static_cast<uint8_t>(code / 100);
  number_ = static_cast<uint8_t>(code % 100);
}

bool StunErrorCodeAttribute::SetReason(const std::string& reason) {
  // The reason shares the 16-bit length with the fixed part. When it is too long, the old reason
  // and length stay.
  if (reason.size() > kStunMaxLength - kMinLength) return false;
  reason_ = reason;
  SetLength(static_cast<uint16_t>(kMinLength + reason.size()));
  return true;
}

bool StunErrorCodeAttribute::Read(ByteBuffer* buf) {
  uint32_t val;
  if (length() < kMinLength || !buf->ReadUInt32(&val)) return false;
  // The class sits in bits 8 to 10 and the number in bits 0 to 7. Other bits that are set are only
  // logged, and the code is still read.
  if ((val & 0xFFFFF800) != 0) {
    LOG(LS_ERROR) << "error-code bits not zero";
  }
  // 0x00000457 gives class 4 and number 0x57 = 87, the code 487.
  class_ = static_cast<uint8_t>((val >> 8) & 0x7);
  number_ = static_cast<uint8_t>(val & 0xFF);
  std::string reason;
  // The check against kMinLength above keeps this subtraction from wrapping.
  if (!buf->ReadString(&reason, length() - kMinLength)) return false;
  reason_ = std::move(reason);
  ConsumePadding(buf, length());
  return true;
}

bool StunErrorCodeAttribute::Write(ByteBuffer* buf) const {
  buf->WriteUInt32(static_cast<uint32_t>(class_) << 8 | number_);
  buf->WriteString(reason_);
  WritePadding(buf, kMinLength + reason_.size());
  return true;
}

// --- 16-bit list -----------------------------------------------------------

StunUInt16ListAttribute::StunUInt16ListAttribute(uint16_t type, uint16_t length)
    : StunAttribute(type, length) {}

bool StunUInt16ListAttribute::AddType(uint16_t value) {
  // Added as unsigned int, so the sum cannot wrap at 16 bits: a list of 32767 entries has length
  // 65534 and takes no more.
  if (length() + 2u > kStunMaxLength) return false;
  attr_types_.push_back(value);
  SetLength(static_cast<uint16_t>(attr_types_.size() * 2));
  return true;
}

bool StunUInt16ListAttribute::Read(ByteBuffer* buf) {
  // An odd length cannot hold whole entries. Testing the buffer before the clear keeps the old
  // list when bytes are missing.
  if (length() % 2 != 0 || buf->Length() < length()) return false;
  attr_types_.clear();
  for (size_t i = 0; i < length() / 2u; ++i) {
    uint16_t value;
    if (!buf->ReadUInt16(&value)) return false;
    attr_types_.push_back(value);
  }
  // An odd number of entries needs padding: three take 6 bytes and are followed by 2.
  ConsumePadding(buf, length());
  return true;
}

bool StunUInt16ListAttribute::Write(ByteBuffer* buf) const {
  for (uint16_t value : attr_types_) buf->WriteUInt16(value);
  WritePadding(buf, attr_types_.size() * 2);
  return true;
}

// --- Response types --------------------------------------------------------

int SuccessResponseType(int request_type) {
  // The bits 0x0110 hold the message class and are zero in a request; any other class gives -1.
  // Request 0x0001 becomes 0x0101.
  return (request_type & 0x0110) ? -1 : (request_type | 0x0100);
}

int ErrorResponseType(int request_type) {
  // Same test as for success, but both class bits are set: 0x0001 becomes 0x0111.
  return (request_type & 0x0110) ? -1 : (request_type | 0x0110);
}

// --- StunMessage -----------------------------------------------------------

StunMessage::StunMessage() : transaction_id_(kStunInitialTransactionId) {}

StunMessage::~StunMessage() = default;

// The id's length alone marks a message without the cookie. A new message counts as legacy until
// SetTransactionID gives it a 12-byte id.
bool StunMessage::IsLegacy() const {
  return transaction_id_.size() == kStunLegacyTransactionIdLength;
}

bool StunMessage::SetTransactionID(const std::string& id) {
  if (id.size() != kStunTransactionIdLength &&
      id.size() != kStunLegacyTransactionIdLength) {
    return false;
  }
  transaction_id_ = id;
  return true;
}

// Refuses null, a kind that does not fit the type in this message class, and a total beyond 16
// bits. Nothing is moved on refusal, so the caller still holds |attr|.
bool StunMessage::AddAttribute(std::unique_ptr<StunAttribute>&& attr) {
  if (!attr || GetAttributeValueType(attr->type()) != attr->value_type()) {
    return false;
  }
  // Takes the length the attribute has now, so its size must not change afterwards. A 5-byte
  // string adds 4 + 8 = 12.
  size_t added = kStunAttributeHeaderSize + StunPadded(attr->length());
  if (length_ + added > kStunMaxLength) return false;
  // XOR addresses cannot be written without this link.
  attr->SetOwner(this);
  length_ = static_cast<uint16_t>(length_ + added);
  attrs_.push_back(std::move(attr));
  return true;
}

// With duplicates of a type, only the first can be reached.
const StunAttribute* StunMessage::GetAttribute(int type) const {
  for (const auto& attr : attrs_) {
    if (attr->type() == type) return attr.get();
  }
  return nullptr;
}

namespace {

// The first attribute of the type, when it is of kind |T|.
template <class T>
const T* StunFindAttribute(const StunMessage& msg, int type,
                           StunAttributeValueType kind) {
  const StunAttribute* attr = msg.GetAttribute(type);
  // The stored kind decides the class of the object, so this test is what makes the cast below
  // valid.
  if (!attr || attr->value_type() != kind) return nullptr;
  return static_cast<const T*>(attr);
}

}  // namespace

const StunAddressAttribute* StunMessage::GetAddress(int type) const {
  if (type == STUN_ATTR_MAPPED_ADDRESS) {
    const StunAttribute* mapped = GetAttribute(STUN_ATTR_MAPPED_ADDRESS);
    // A request for the mapped address falls back to the XOR form, so callers need not know which
    // one the server sent. The plain form wins when both are present.
    if (!mapped) mapped = GetAttribute(STUN_ATTR_XOR_MAPPED_ADDRESS);
    type = mapped ? mapped->type() : type;
  }
  const StunAttribute* attr = GetAttribute(type);
  // Both kinds may be cast, as the XOR class derives from the plain one and holds the unmasked
  // address after Read.
  if (!attr || (attr->value_type() != STUN_VALUE_ADDRESS &&
                attr->value_type() != STUN_VALUE_XOR_ADDRESS)) {
    return nullptr;
  }
  return static_cast<const StunAddressAttribute*>(attr);
}

const StunUInt32Attribute* StunMessage::GetUInt32(int type) const {
  return StunFindAttribute<StunUInt32Attribute>(*this, type, STUN_VALUE_UINT32);
}

const StunUInt64Attribute* StunMessage::GetUInt64(int type) const {
  return StunFindAttribute<StunUInt64Attribute>(*this, type, STUN_VALUE_UINT64);
}

const StunByteStringAttribute* StunMessage::GetByteString(int type) const {
  return StunFindAttribute<StunByteStringAttribute>(*this, type,
                                                    STUN_VALUE_BYTE_STRING);
}

const StunErrorCodeAttribute* StunMessage::GetErrorCode() const {
  return StunFindAttribute<StunErrorCodeAttribute>(*this, STUN_ATTR_ERROR_CODE,
                                                   STUN_VALUE_ERROR_CODE);
}

const StunUInt16ListAttribute* StunMessage::GetUnknownAttributes() const {
  return StunFindAttribute<StunUInt16ListAttribute>(
      *this, STUN_ATTR_UNKNOWN_ATTRIBUTES, STUN_VALUE_UINT16_LIST);
}

// Expects exactly one message in |buf| and consumes it. A failure among the attributes leaves the
// header fields and the earlier attributes already replaced, so the object should not be used
// after false.
bool StunMessage::Read(ByteBuffer* buf) {
  uint16_t type;
  // STUN types leave the top bit clear, which turns away RTP packets, whose first byte is 0x80 or
  // more.
  if (!buf->ReadUInt16(&type) || (type & 0x8000) != 0) return false;
  uint16_t length;
  if (!buf->ReadUInt16(&length)) return false;
  std::string magic;
  std::string id;
  if (!buf->ReadString(&magic, kStunMagicCookieLength) ||
      !buf->ReadString(&id, kStunTransactionIdLength)) {
    return false;
  }
  // Without the cookie these four bytes are the start of a legacy id: 4 + 12 = 16.
  if (StunGetBE32(magic.data()) != kStunMagicCookie) id.insert(0, magic);
  // The 20 header bytes are gone from the buffer, so the length must match what is left; both
  // trailing and missing bytes fail.
  if (length != buf->Length()) return false;

  type_ = type;
  // Taken from the wire because the loop below fills attrs_ directly, not through AddAttribute.
  length_ = length;
  // Must be in place before the loop, where IPv6 XOR addresses are decoded with it.
  transaction_id_ = std::move(id);
  attrs_.clear();
  while (buf->Length() > 0) {
    uint16_t attr_type;
    uint16_t attr_length;
    if (!buf->ReadUInt16(&attr_type) || !buf->ReadUInt16(&attr_length)) {
      return false;
    }
    std::unique_ptr<StunAttribute> attr = StunAttribute::Create(
        GetAttributeValueType(attr_type), attr_type, attr_length, this);
    if (!attr) {
      // Unknown attributes are skipped with their padding.
      if (!buf->Consume(StunPadded(attr_length))) return false;
      continue;
    }
    // Kinds of a fixed size (the integers) take their own length: the wire's
    // must be the same.
    if (attr->length() != attr_length || !attr->Read(buf)) return false;
    attrs_.push_back(std::move(attr));
  }
  return true;
}

// On false, |buf| already holds the header and the attributes written so far.
bool StunMessage::Write(ByteBuffer* buf) const {
  buf->WriteUInt16(type_);
  buf->WriteUInt16(length_);
  // A legacy id fills the cookie's four bytes itself, so the header is 20 bytes in both forms.
  if (!IsLegacy()) buf->WriteUInt32(kStunMagicCookie);
  buf->WriteString(transaction_id_);
  for (const auto& attr : attrs_) {
    buf->WriteUInt16(attr->type());
    buf->WriteUInt16(attr->length());
    if (!attr->Write(buf)) return false;
  }
  return true;
}

// Adds a placeholder first, because the HMAC covers a header whose length already includes this
// attribute. The bytes before the attribute are then hashed and the placeholder is overwritten by
// a digest of the same size, so length_ stays right.
bool StunMessage::AddMessageIntegrity(const std::string& key) {
  auto integrity = std::make_unique<StunByteStringAttribute>(
      STUN_ATTR_MESSAGE_INTEGRITY, std::string(kStunMessageIntegritySize, '0'));
  // Ownership moves into attrs_, but the object stays where it is on the heap, so the pointer
  // remains usable.
  StunByteStringAttribute* attr = integrity.get();
  if (!AddAttribute(std::move(integrity))) return false;

  ByteBuffer buf;
  if (!Write(&buf)) return false;
  // For a message without other attributes the buffer holds 20 + 4 + 20 = 44 bytes, of which the
  // first 20 are hashed.
  size_t covered =
      buf.Length() - kStunAttributeHeaderSize - kStunMessageIntegritySize;
  char digest[kStunMessageIntegritySize];
  size_t written =
      vesk_base::ComputeHmac("sha-1", key.data(), key.size(), buf.Data(),
                             covered, digest, sizeof(digest));
  // The attribute is already part of the message at this point, so a second call would add another
  // one.
  if (written != sizeof(digest)) {
    LOG(LS_ERROR) << "HMAC computation failed. Message-Integrity "
                  << "has dummy value.";
    return false;
  }
  attr->CopyBytes(digest, sizeof(digest));
  return true;
}

bool StunMessage::AddFingerprint() {
  auto fingerprint =
      std::make_unique<StunUInt32Attribute>(STUN_ATTR_FINGERPRINT, 0);
  StunUInt32Attribute* attr = fingerprint.get();
  if (!AddAttribute(std::move(fingerprint))) return false;

  ByteBuffer buf;
  if (!Write(&buf)) return false;
  // Leaves out the fingerprint's own 8 bytes, though the header length inside the covered part
  // counts them. A bare header gives a buffer of 28 and 20 covered bytes.
  size_t covered = buf.Length() - kStunAttributeHeaderSize - 4;
  uint32_t crc = vesk_base::UpdateCrc32(0, buf.Data(), covered);
  attr->SetValue(crc ^ kStunFingerprintXorValue);
  return true;
}

// Works on raw bytes without parsing, so it can tell STUN from other traffic. It looks only at the
// last 8 bytes, which is why the fingerprint has to be the final attribute.
bool StunMessage::CheckFingerprint(const char* data, size_t size) {
  constexpr size_t kTrailer = kStunAttributeHeaderSize + 4;
  if (!data || size % 4 != 0 || size < kStunHeaderSize + kTrailer) return false;
  // Messages with a legacy id fail here, as they have no cookie at offset 4.
  if (StunGetBE32(data + 4) != kStunMagicCookie) return false;
  const char* trailer = data + size - kTrailer;
  if (StunGetBE16(trailer) != STUN_ATTR_FINGERPRINT ||
      StunGetBE16(trailer + 2) != 4) {
    return false;
  }
  uint32_t value = StunGetBE32(trailer + kStunAttributeHeaderSize);
  return (value ^ kStunFingerprintXorValue) ==
         vesk_base::UpdateCrc32(0, data, size - kTrailer);
}

bool StunMessage::CheckMessageIntegrity(const char* data, size_t size,
                                        const std::string& password) {
  if (!data || size % 4 != 0 || size < kStunHeaderSize) return false;
  // Once the header length is known to match, it needs rewriting only when something follows the
  // integrity attribute.
  if (StunGetBE16(data + 2) + kStunHeaderSize != size) return false;

  size_t pos = kStunHeaderSize;
  size_t integrity_pos = 0;
  bool found = false;
  while (pos + kStunAttributeHeaderSize <= size) {
    uint16_t attr_type = StunGetBE16(data + pos);
    uint16_t attr_length = StunGetBE16(data + pos + 2);
    if (attr_type == STUN_ATTR_MESSAGE_INTEGRITY) {
      if (attr_length != kStunMessageIntegritySize) return false;
      integrity_pos = pos;
      found = true;
      break;
    }
    // A length that overruns the data moves pos past size and ends the loop with nothing found.
    pos += kStunAttributeHeaderSize + StunPadded(attr_length);
  }
  if (!found) return false;
  size_t value_pos = integrity_pos + kStunAttributeHeaderSize;
  // The attribute header may fit while its value does not.
  if (value_pos + kStunMessageIntegritySize > size) return false;

  // The HMAC covers the message as if it ended with MESSAGE-INTEGRITY.
  std::string covered(data, integrity_pos);
  if (size > value_pos + kStunMessageIntegritySize) {
    // With a 5-byte username (12 bytes), integrity (24) and fingerprint (8), the packet has 64
    // bytes and a header length of 44. Integrity starts at 32, so the length to hash is 12 + 4 +
    // 20 = 36.
    size_t new_length = integrity_pos - kStunHeaderSize +
                        kStunAttributeHeaderSize + kStunMessageIntegritySize;
    // Changes the copy only; the caller's data stays as received.
    StunSetBE16(&covered[2], static_cast<uint16_t>(new_length));
  }
  char digest[kStunMessageIntegritySize];
  size_t written = vesk_base::ComputeHmac(
      "sha-1", password.data(), password.size(), covered.data(), covered.size(),
      digest, sizeof(digest));
  // The size test comes first, so a failed HMAC never leads to comparing an unfilled digest.
  return written == sizeof(digest) &&
         std::memcmp(digest, data + value_pos, sizeof(digest)) == 0;
}

// Decides which class parses a type. Types it does not list are skipped by Read and refused by
// AddAttribute.
StunAttributeValueType StunMessage::GetAttributeValueType(int type) const {
  switch (type) {
    case STUN_ATTR_MAPPED_ADDRESS:
      return STUN_VALUE_ADDRESS;
    case STUN_ATTR_USERNAME:
    case STUN_ATTR_MESSAGE_INTEGRITY:
    case STUN_ATTR_REALM:
    case STUN_ATTR_NONCE:
    case STUN_ATTR_SOFTWARE:
    case STUN_ATTR_ALTERNATE_SERVER:
      return STUN_VALUE_BYTE_STRING;
    case STUN_ATTR_ERROR_CODE:
      return STUN_VALUE_ERROR_CODE;
    case STUN_ATTR_UNKNOWN_ATTRIBUTES:
      return STUN_VALUE_UINT16_LIST;
    case STUN_ATTR_XOR_MAPPED_ADDRESS:
      return STUN_VALUE_XOR_ADDRESS;
    case STUN_ATTR_FINGERPRINT:
      return STUN_VALUE_UINT32;
    default:
      return STUN_VALUE_UNKNOWN;
  }
}

// Tries the ICE types first and leaves the rest to the base, so an ICE message knows the plain
// STUN types too.
StunAttributeValueType IceMessage::GetAttributeValueType(int type) const {
  switch (type) {
    case STUN_ATTR_PRIORITY:
      return STUN_VALUE_UINT32;
    case STUN_ATTR_USE_CANDIDATE:
      // A flag without a value: an empty byte string puts only the attribute header on the wire.
      return STUN_VALUE_BYTE_STRING;
    case STUN_ATTR_ICE_CONTROLLED:
    case STUN_ATTR_ICE_CONTROLLING:
      return STUN_VALUE_UINT64;
    default:
      return StunMessage::GetAttributeValueType(type);
  }
}

}  // namespace p2p
