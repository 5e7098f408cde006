// STUN messages: building, parsing, signing and checking.
//
// Messages are in the current format (20-byte header with the magic cookie
// and a 12-byte transaction id) or in the older form, whose 16-byte
// transaction id takes the cookie's place. StunMessage knows the base
// attributes; IceMessage adds the connectivity-check attributes. Messages
// are plain values that never touch sockets or threads.

#ifndef VESK_P2P_BASE_STUN_H_
#define VESK_P2P_BASE_STUN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/bytebuffer.h"
#include "vesk/base/socketaddress.h"

namespace p2p {

enum StunMessageType {
  STUN_BINDING_REQUEST = 0x0001,
  STUN_BINDING_RESPONSE = 0x0101,
  STUN_BINDING_ERROR_RESPONSE = 0x0111,
};

enum StunAttributeType {
  STUN_ATTR_MAPPED_ADDRESS = 0x0001,
  STUN_ATTR_USERNAME = 0x0006,
  STUN_ATTR_MESSAGE_INTEGRITY = 0x0008,
  STUN_ATTR_ERROR_CODE = 0x0009,
  STUN_ATTR_UNKNOWN_ATTRIBUTES = 0x000A,
  STUN_ATTR_REALM = 0x0014,
  STUN_ATTR_NONCE = 0x0015,
  STUN_ATTR_XOR_MAPPED_ADDRESS = 0x0020,
  STUN_ATTR_SOFTWARE = 0x8022,
  STUN_ATTR_ALTERNATE_SERVER = 0x8023,
  STUN_ATTR_FINGERPRINT = 0x8028,
};

// Attributes of connectivity checks, known to IceMessage only.
enum IceAttributeType {
  STUN_ATTR_PRIORITY = 0x0024,
  STUN_ATTR_USE_CANDIDATE = 0x0025,
  STUN_ATTR_ICE_CONTROLLED = 0x8029,
  STUN_ATTR_ICE_CONTROLLING = 0x802A,
};

// The kind of an attribute's value.
enum StunAttributeValueType {
  STUN_VALUE_UNKNOWN = 0,
  STUN_VALUE_ADDRESS = 1,
  STUN_VALUE_XOR_ADDRESS = 2,
  STUN_VALUE_UINT32 = 3,
  STUN_VALUE_UINT64 = 4,
  STUN_VALUE_BYTE_STRING = 5,
  STUN_VALUE_ERROR_CODE = 6,
  STUN_VALUE_UINT16_LIST = 7,
};

// Address families on the wire.
enum StunAddressFamily {
  STUN_ADDRESS_UNDEF = 0,
  STUN_ADDRESS_IPV4 = 1,
  STUN_ADDRESS_IPV6 = 2,
};

enum StunErrorCode {
  STUN_ERROR_BAD_REQUEST = 400,
  STUN_ERROR_UNAUTHORIZED = 401,
  STUN_ERROR_UNKNOWN_ATTRIBUTE = 420,
  STUN_ERROR_STALE_CREDENTIALS = 430,
  STUN_ERROR_ROLE_CONFLICT = 487,
  STUN_ERROR_SERVER_ERROR = 500,
  STUN_ERROR_GLOBAL_FAILURE = 600,
};

// Reason texts sent with the error codes.
extern const char STUN_ERROR_REASON_BAD_REQUEST[];        // "BAD REQUEST"
extern const char STUN_ERROR_REASON_UNAUTHORIZED[];       // "UNAUTHORIZED"
extern const char STUN_ERROR_REASON_STALE_CREDENTIALS[];  // "STALE CREDENTIALS"
extern const char STUN_ERROR_REASON_ROLE_CONFLICT[];      // "ROLE CONFLICT"
extern const char STUN_ERROR_REASON_SERVER_ERROR[];       // "SERVER ERROR"

constexpr size_t kStunHeaderSize = 20;
constexpr size_t kStunAttributeHeaderSize = 4;
constexpr size_t kStunTransactionIdOffset = 8;
constexpr size_t kStunTransactionIdLength = 12;
constexpr size_t kStunLegacyTransactionIdLength = 16;
constexpr uint32_t kStunMagicCookie = 0x2112A442;
constexpr size_t kStunMagicCookieLength = 4;
constexpr size_t kStunMessageIntegritySize = 20;
constexpr uint32_t kStunFingerprintXorValue = 0x5354554E;

class StunMessage;

// One attribute: its type, its value length (without padding) and the
// message that owns it.
class StunAttribute {
 public:
  virtual ~StunAttribute() = default;
  StunAttribute(const StunAttribute&) = delete;
  StunAttribute& operator=(const StunAttribute&) = delete;

  uint16_t type() const { return type_; }
  uint16_t length() const { return length_; }

  virtual StunAttributeValueType value_type() const = 0;
  virtual void SetOwner(const StunMessage* owner) { owner_ = owner; }
  const StunMessage* owner() const { return owner_; }

  // The value only (the header is read and written by the message). Read
  // consumes the padding as each kind's rules say.
  virtual bool Read(vesk_base::ByteBuffer* buf) = 0;
  virtual bool Write(vesk_base::ByteBuffer* buf) const = 0;

  // An empty attribute of the kind; null for STUN_VALUE_UNKNOWN.
  static std::unique_ptr<StunAttribute> Create(StunAttributeValueType kind,
                                               uint16_t type, uint16_t length,
                                               const StunMessage* owner);

 protected:
  StunAttribute(uint16_t type, uint16_t length)
      : type_(type), length_(length) {}
  void SetLength(uint16_t length) { length_ = length; }
  // Skips the zero bytes after a value of |length| bytes, when they are
  // there (a message may end right after an unpadded last value).
  static void ConsumePadding(vesk_base::ByteBuffer* buf, size_t length);
  static void WritePadding(vesk_base::ByteBuffer* buf, size_t length);

 private:
  uint16_t type_;
  uint16_t length_;
  const StunMessage* owner_ = nullptr;
};

class StunAddressAttribute : public StunAttribute {
 public:
  StunAddressAttribute(uint16_t type, const vesk_base::SocketAddress& addr);
  StunAddressAttribute(uint16_t type, uint16_t length);

  StunAttributeValueType value_type() const override {
    return STUN_VALUE_ADDRESS;
  }
  StunAddressFamily family() const;
  const vesk_base::SocketAddress& GetAddress() const { return address_; }
  const vesk_base::IPAddress& ipaddr() const { return address_.ipaddr(); }
  uint16_t port() const { return address_.port(); }
  // Length 8 for IPv4, 20 for IPv6, 0 for anything else.
  void SetAddress(const vesk_base::SocketAddress& addr);

  bool Read(vesk_base::ByteBuffer* buf) override;
  bool Write(vesk_base::ByteBuffer* buf) const override;

 protected:
  // Writes the value with the given port and address (plain or XORed).
  bool WriteAddress(vesk_base::ByteBuffer* buf, uint16_t port,
                    const vesk_base::IPAddress& ip) const;

  vesk_base::SocketAddress address_;
};

// Keeps the plain address; XORs only on the wire, with the cookie and, for
// IPv6, the owner's 12-byte transaction id.
class StunXorAddressAttribute : public StunAddressAttribute {
 public:
  StunXorAddressAttribute(uint16_t type, const vesk_base::SocketAddress& addr);
  StunXorAddressAttribute(uint16_t type, uint16_t length);

  StunAttributeValueType value_type() const override {
    return STUN_VALUE_XOR_ADDRESS;
  }
  bool Read(vesk_base::ByteBuffer* buf) override;
  bool Write(vesk_base::ByteBuffer* buf) const override;

 private:
  // The address XORed as the owner allows; unspecified when it cannot be.
  vesk_base::IPAddress GetXoredIP() const;
};

class StunUInt32Attribute : public StunAttribute {
 public:
  explicit StunUInt32Attribute(uint16_t type, uint32_t value = 0);
  StunAttributeValueType value_type() const override {
    return STUN_VALUE_UINT32;
  }
  uint32_t value() const { return bits_; }
  void SetValue(uint32_t bits) { bits_ = bits; }
  bool Read(vesk_base::ByteBuffer* buf) override;
  bool Write(vesk_base::ByteBuffer* buf) const override;

 private:
  uint32_t bits_;
};

class StunUInt64Attribute : public StunAttribute {
 public:
  explicit StunUInt64Attribute(uint16_t type, uint64_t value = 0);
  StunAttributeValueType value_type() const override {
    return STUN_VALUE_UINT64;
  }
  uint64_t value() const { return bits_; }
  void SetValue(uint64_t bits) { bits_ = bits; }
  bool Read(vesk_base::ByteBuffer* buf) override;
  bool Write(vesk_base::ByteBuffer* buf) const override;

 private:
  uint64_t bits_;
};

class StunByteStringAttribute : public StunAttribute {
 public:
  explicit StunByteStringAttribute(uint16_t type);
  StunByteStringAttribute(uint16_t type, const std::string& str);
  StunByteStringAttribute(uint16_t type, uint16_t length);

  StunAttributeValueType value_type() const override {
    return STUN_VALUE_BYTE_STRING;
  }
  const char* bytes() const { return bytes_.data(); }
  const std::string& GetString() const { return bytes_; }
  // Replaces the value; false (value unchanged) beyond 65535 bytes.
  bool CopyBytes(const void* bytes, size_t length);
  bool CopyBytes(const std::string& str) {
    return CopyBytes(str.data(), str.size());
  }
  bool Read(vesk_base::ByteBuffer* buf) override;
  bool Write(vesk_base::ByteBuffer* buf) const override;

 private:
  std::string bytes_;
};

class StunErrorCodeAttribute : public StunAttribute {
 public:
  static constexpr uint16_t kMinLength = 4;
  StunErrorCodeAttribute(uint16_t type, int code,
                         const std::string& reason = std::string());
  StunErrorCodeAttribute(uint16_t type, uint16_t length);

  StunAttributeValueType value_type() const override {
    return STUN_VALUE_ERROR_CODE;
  }
  int eclass() const { return class_; }
  int number() const { return number_; }
  int code() const { return class_ * 100 + number_; }
  const std::string& reason() const { return reason_; }
  void SetCode(int code);
  void SetClass(uint8_t eclass) { class_ = eclass; }
  void SetNumber(uint8_t number) { number_ = number; }
  // False (unchanged) when the text would not fit the 16-bit length.
  bool SetReason(const std::string& reason);

  bool Read(vesk_base::ByteBuffer* buf) override;
  bool Write(vesk_base::ByteBuffer* buf) const override;

 private:
  uint8_t class_ = 0;
  uint8_t number_ = 0;
  std::string reason_;
};

class StunUInt16ListAttribute : public StunAttribute {
 public:
  StunUInt16ListAttribute(uint16_t type, uint16_t length);
  StunAttributeValueType value_type() const override {
    return STUN_VALUE_UINT16_LIST;
  }
  size_t Size() const { return attr_types_.size(); }
  uint16_t GetType(size_t index) const { return attr_types_[index]; }
  void SetType(size_t index, uint16_t value) { attr_types_[index] = value; }
  // False when the list is full (the length is 16 bits).
  bool AddType(uint16_t value);
  bool Read(vesk_base::ByteBuffer* buf) override;
  bool Write(vesk_base::ByteBuffer* buf) const override;

 private:
  std::vector<uint16_t> attr_types_;
};

// Short creators of empty attributes.
std::unique_ptr<StunAddressAttribute> CreateStunAddressAttribute(uint16_t type);
std::unique_ptr<StunXorAddressAttribute> CreateStunXorAddressAttribute(
    uint16_t type);
std::unique_ptr<StunUInt32Attribute> CreateStunUInt32Attribute(uint16_t type);
std::unique_ptr<StunUInt64Attribute> CreateStunUInt64Attribute(uint16_t type);
std::unique_ptr<StunByteStringAttribute> CreateStunByteStringAttribute(
    uint16_t type);
// Type ERROR-CODE, length 4.
std::unique_ptr<StunErrorCodeAttribute> CreateStunErrorCodeAttribute();
std::unique_ptr<StunUInt16ListAttribute> CreateStunUnknownAttributes();

// The response types of a request type; -1 for a type that is a response.
int SuccessResponseType(int request_type);
int ErrorResponseType(int request_type);

class StunMessage {
 public:
  StunMessage();
  virtual ~StunMessage();
  StunMessage(const StunMessage&) = delete;
  StunMessage& operator=(const StunMessage&) = delete;

  int type() const { return type_; }
  void SetType(int type) { type_ = static_cast<uint16_t>(type); }
  size_t length() const { return length_; }
  const std::string& transaction_id() const { return transaction_id_; }
  // A 16-byte transaction id: written without the cookie.
  bool IsLegacy() const;
  // Only 12 or 16 bytes are taken.
  bool SetTransactionID(const std::string& id);

  // Refuses (false; the caller keeps |attr|) an attribute whose kind is not
  // what this message's table gives for its type, or that would make the
  // message longer than its 16-bit length allows. Otherwise the message
  // takes it and becomes its owner.
  bool AddAttribute(std::unique_ptr<StunAttribute>&& attr);
  template <class T>
  bool AddAttribute(std::unique_ptr<T>&& attr) {
    std::unique_ptr<StunAttribute> base(std::move(attr));
    bool added = AddAttribute(std::move(base));
    if (!added) attr.reset(static_cast<T*>(base.release()));
    return added;
  }

  const std::vector<std::unique_ptr<StunAttribute>>& attributes() const {
    return attrs_;
  }
  // The first attribute of the type, or null (also when it is of another
  // kind than the getter's).
  const StunAttribute* GetAttribute(int type) const;
  // MAPPED-ADDRESS falls back to XOR-MAPPED-ADDRESS.
  const StunAddressAttribute* GetAddress(int type) const;
  const StunUInt32Attribute* GetUInt32(int type) const;
  const StunUInt64Attribute* GetUInt64(int type) const;
  const StunByteStringAttribute* GetByteString(int type) const;
  const StunErrorCodeAttribute* GetErrorCode() const;
  const StunUInt16ListAttribute* GetUnknownAttributes() const;

  // Parses one whole message; it must fill the buffer exactly. On false the
  // message is not to be used.
  bool Read(vesk_base::ByteBuffer* buf);
  bool Write(vesk_base::ByteBuffer* buf) const;

  // Appends MESSAGE-INTEGRITY keyed by |key|; then FINGERPRINT may follow.
  bool AddMessageIntegrity(const std::string& key);
  bool AddFingerprint();

  // Checks on the raw received bytes.
  static bool CheckFingerprint(const char* data, size_t size);
  static bool CheckMessageIntegrity(const char* data, size_t size,
                                    const std::string& password);

  // The kind of value an attribute type has in this message class.
  virtual StunAttributeValueType GetAttributeValueType(int type) const;

 private:
  uint16_t type_ = 0;
  uint16_t length_ = 0;
  std::string transaction_id_;
  std::vector<std::unique_ptr<StunAttribute>> attrs_;
};

// A message of connectivity checks: the base table plus PRIORITY,
// USE-CANDIDATE, ICE-CONTROLLED and ICE-CONTROLLING.
class IceMessage : public StunMessage {
 public:
  StunAttributeValueType GetAttributeValueType(int type) const override;
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_STUN_H_
