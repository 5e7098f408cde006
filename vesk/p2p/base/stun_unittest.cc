/*
 * Exercises building, parsing, signing and checking of STUN messages, using published sample
 * packets and small hand-written ones. Hex text is turned into bytes by StunHex, parsed through
 * StunParse and, for round trips, serialized again by StunWrite, so the tests compare real wire
 * bytes as well as decoded values. IceMessage is used where connectivity-check attributes must be
 * understood, and StunMessage where they must be skipped or refused. Integrity and fingerprint
 * checks run on raw byte strings, not on parsed objects. Each test builds its own messages; those
 * that inspect logging attach a local stream and detach it again before they end.
 */
#include "vesk/p2p/base/stun.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"

namespace p2p {
namespace {

using vesk_base::ByteBuffer;
using vesk_base::IPAddress;
using vesk_base::SocketAddress;

// Takes two digits at a time and stops at the terminator, so a lone last digit is dropped without
// notice. The text must hold only hex digits, with no spaces: std::stoi throws if a pair does not
// start with a number.
std::string StunHex(const char* hex) {
  std::string out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    out.push_back(
        static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  return out;
}

// RFC 5769 sample messages.
const char kSampleRequestHex[] =
    "000100582112a442b7e7a701bc34d686fa87dfae"
    "802200105354554e207465737420636c69656e74"
    "002400046e0001ff"
    "80290008932ff9b151263b36"
    "000600096576746a3a68367659202020"
    "000800149aeaa70cbfd8cb56781ef2b5b2d3f249c1b571a2"
    "80280004e57a3bcf";
// The length field 0x3c is 60: SOFTWARE 16, XOR-MAPPED-ADDRESS 12, MESSAGE-INTEGRITY 24 and
// FINGERPRINT 8. The address value decodes with the cookie alone: e112a643 XOR 2112a442 is
// c0000201, which is 192.0.2.1.
const char kSampleIPv4ResponseHex[] =
    "0101003c2112a442b7e7a701bc34d686fa87dfae"
    "8022000b7465737420766563746f7220"
    "002000080001a147e112a643"
    "000800142b91f599fd9e90c38c7489f92af9ba53f06be7d7"
    "80280004c07d4c96";
// Here the first four address bytes are XORed with the cookie (0113a9fa becomes 20010db8) and the
// other twelve with the transaction id (a5d3f179 XOR b7e7a701 is 12345678).
const char kSampleIPv6ResponseHex[] =
    "010100482112a442b7e7a701bc34d686fa87dfae"
    "8022000b7465737420766563746f7220"
    "002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d9"
    "00080014a382954e4be67bf11784c97c8292c275bfe3ed41"
    "80280004c8fb0b4c";
const char kSamplePassword[] = "VOgYmcXo6WrTqBz/QlBxDz";
// Bytes 8 to 19 of the sample packets, after the type, length and cookie.
const char kSampleTransactionIdHex[] = "b7e7a701bc34d686fa87dfae";

// A false result leaves |msg| unusable, so callers that go on to look at its attributes wrap this
// in ASSERT_TRUE.
bool StunParse(const std::string& bytes, StunMessage* msg) {
  ByteBuffer buf(bytes.data(), bytes.size());
  return msg->Read(&buf);
}

// A failed write is recorded but does not stop the test, and whatever reached the buffer is still
// returned. Tests that expect a failure call Write themselves.
std::string StunWrite(const StunMessage& msg) {
  ByteBuffer buf;
  EXPECT_TRUE(msg.Write(&buf));
  return std::string(buf.Data(), buf.Length());
}

// Needs IceMessage: PRIORITY and ICE-CONTROLLED are typed only in its table, and the getters would
// return null for them on a plain StunMessage.
TEST(StunMessageTest, SampleRequestParsesAndChecks) {
  std::string bytes = StunHex(kSampleRequestHex);
  IceMessage msg;
  ASSERT_TRUE(StunParse(bytes, &msg));
  EXPECT_EQ(STUN_BINDING_REQUEST, msg.type());
  EXPECT_EQ(StunHex(kSampleTransactionIdHex), msg.transaction_id());
  EXPECT_FALSE(msg.IsLegacy());
  EXPECT_EQ("STUN test client",
            msg.GetByteString(STUN_ATTR_SOFTWARE)->GetString());
  EXPECT_EQ(0x6e0001ffu, msg.GetUInt32(STUN_ATTR_PRIORITY)->value());
  EXPECT_EQ(0x932ff9b151263b36ull,
            msg.GetUInt64(STUN_ATTR_ICE_CONTROLLED)->value());
  // The length field says 9 while 12 bytes are on the wire; the three padding spaces must not
  // become part of the string.
  EXPECT_EQ("evtj:h6vY", msg.GetByteString(STUN_ATTR_USERNAME)->GetString());
  EXPECT_EQ(20u, msg.GetByteString(STUN_ATTR_MESSAGE_INTEGRITY)->length());
  EXPECT_EQ(0xe57a3bcfu, msg.GetUInt32(STUN_ATTR_FINGERPRINT)->value());

  // The signature covers the bytes as sent, padding included. The parsed message has already lost
  // the padding spaces, so the check has to run on the packet itself.
  EXPECT_TRUE(StunMessage::CheckMessageIntegrity(bytes.data(), bytes.size(),
                                                 kSamplePassword));
  // Only the case of the last letter differs, which must be enough to change the keyed hash.
  EXPECT_FALSE(StunMessage::CheckMessageIntegrity(bytes.data(), bytes.size(),
                                                  "VOkJxbRl1RmTxUk/WvJxBT"));
  EXPECT_TRUE(StunMessage::CheckFingerprint(bytes.data(), bytes.size()));

  // The base table does not know the check attributes: skipped, not failed.
  StunMessage plain;
  ASSERT_TRUE(StunParse(bytes, &plain));
  EXPECT_EQ(nullptr, plain.GetAttribute(STUN_ATTR_PRIORITY));
  // The sample holds six attributes. Without PRIORITY and ICE-CONTROLLED, what remains is
  // SOFTWARE, USERNAME, MESSAGE-INTEGRITY and FINGERPRINT.
  EXPECT_EQ(4u, plain.attributes().size());
}

// Attributes are added in the sample's order because the test compares the serialized prefix byte
// for byte.
TEST(StunMessageTest, SampleRequestRebuilt) {
  IceMessage msg;
  msg.SetType(STUN_BINDING_REQUEST);
  ASSERT_TRUE(msg.SetTransactionID(StunHex(kSampleTransactionIdHex)));
  EXPECT_TRUE(msg.AddAttribute(std::make_unique<StunByteStringAttribute>(
      STUN_ATTR_SOFTWARE, "STUN test client")));
  EXPECT_TRUE(msg.AddAttribute(
      std::make_unique<StunUInt32Attribute>(STUN_ATTR_PRIORITY, 0x6e0001ff)));
  EXPECT_TRUE(msg.AddAttribute(std::make_unique<StunUInt64Attribute>(
      STUN_ATTR_ICE_CONTROLLED, 0x932ff9b151263b36ull)));
  EXPECT_TRUE(msg.AddAttribute(std::make_unique<StunByteStringAttribute>(
      STUN_ATTR_USERNAME, "evtj:h6vY")));
  // Integrity goes before the fingerprint: FINGERPRINT must be the last attribute, and its
  // checksum also covers the signature.
  ASSERT_TRUE(msg.AddMessageIntegrity(kSamplePassword));
  ASSERT_TRUE(msg.AddFingerprint());
  // 0x58 is 88: SOFTWARE 20, PRIORITY 8, ICE-CONTROLLED 12, USERNAME 16 with padding,
  // MESSAGE-INTEGRITY 24 and FINGERPRINT 8. The header's 20 bytes are not counted.
  EXPECT_EQ(0x58u, msg.length());

  std::string ours = StunWrite(msg);
  std::string sample = StunHex(kSampleRequestHex);
  ASSERT_EQ(sample.size(), ours.size());
  // The sample pads USERNAME with spaces; we pad with zero bytes, so the
  // signature differs but both sign what they carry.
  std::string zero_padded = sample;
  // USERNAME starts at 20 + 20 + 8 + 12 = 60, its value at 64, and the nine characters end at 72,
  // so the padding is bytes 73 to 75.
  zero_padded.replace(73, 3, 3, '\0');
  // The integrity attribute starts right after that padding. From here on the signatures differ,
  // and with them the fingerprints, so only the bytes before it can be compared.
  size_t before_integrity = 76;
  EXPECT_EQ(zero_padded.substr(0, before_integrity),
            ours.substr(0, before_integrity));
  EXPECT_TRUE(StunMessage::CheckMessageIntegrity(ours.data(), ours.size(),
                                                 kSamplePassword));
  EXPECT_TRUE(StunMessage::CheckFingerprint(ours.data(), ours.size()));
}

TEST(StunMessageTest, SampleResponsesCarryXorMappedAddress) {
  struct Case {
    const char* hex;
    const char* ip;
  } cases[] = {
      {kSampleIPv4ResponseHex, "192.0.2.1"},
      {kSampleIPv6ResponseHex, "2001:db8:1234:5678:11:2233:4455:6677"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip);
    std::string bytes = StunHex(c.hex);
    StunMessage msg;
    ASSERT_TRUE(StunParse(bytes, &msg));
    EXPECT_EQ(STUN_BINDING_RESPONSE, msg.type());
    EXPECT_EQ("test vector",
              msg.GetByteString(STUN_ATTR_SOFTWARE)->GetString());
    // The attribute is returned through its base class, so the value type is checked as well to
    // prove that the XOR form was found. The pointer belongs to |msg| and lives as long as it
    // does.
    const StunAddressAttribute* addr =
        msg.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
    ASSERT_NE(nullptr, addr);
    EXPECT_EQ(STUN_VALUE_XOR_ADDRESS, addr->value_type());
    IPAddress expected;
    ASSERT_TRUE(vesk_base::IPFromString(c.ip, &expected));
    // Port 32853 is 0x8055, the wire value 0xa147 XOR 0x2112, the upper half of the cookie.
    EXPECT_EQ(SocketAddress(expected, 32853), addr->GetAddress());
    // MAPPED-ADDRESS falls back to the XOR form.
    EXPECT_EQ(addr, msg.GetAddress(STUN_ATTR_MAPPED_ADDRESS));
    EXPECT_TRUE(StunMessage::CheckMessageIntegrity(bytes.data(), bytes.size(),
                                                   kSamplePassword));
    EXPECT_TRUE(StunMessage::CheckFingerprint(bytes.data(), bytes.size()));

    // Writing the address again gives the sample's XORed bytes.
    StunMessage again;
    again.SetType(STUN_BINDING_RESPONSE);
    // The same id is essential for IPv6, whose last twelve address bytes are masked with it;
    // another id would give other wire bytes.
    again.SetTransactionID(msg.transaction_id());
    ASSERT_TRUE(again.AddAttribute(std::make_unique<StunXorAddressAttribute>(
        STUN_ATTR_XOR_MAPPED_ADDRESS, addr->GetAddress())));
    std::string written = StunWrite(again);
    size_t value_len = addr->length();
    // In the samples the address attribute starts at 36, after the 20-byte header and 16 bytes of
    // SOFTWARE (4 + 11 + 1 padding); in |written| it comes right after the header. The 4 added to
    // the length takes in the attribute header.
    EXPECT_EQ(bytes.substr(36, 4 + value_len), written.substr(20));
  }
}

TEST(StunMessageTest, LegacyTransactionIdRoundTrips) {
  std::string modern = StunHex("000100002112a442000102030405060708090a0b");
  StunMessage msg;
  ASSERT_TRUE(StunParse(modern, &msg));
  EXPECT_EQ(STUN_BINDING_REQUEST, msg.type());
  EXPECT_EQ(12u, msg.transaction_id().size());
  EXPECT_EQ(0u, msg.attributes().size());
  EXPECT_EQ(modern, StunWrite(msg));

  // The four bytes after the length are not the magic cookie, so they count as the start of a
  // 16-byte id instead of being dropped.
  std::string legacy = StunHex("00010000deadbeef000102030405060708090a0b");
  StunMessage old;
  ASSERT_TRUE(StunParse(legacy, &old));
  EXPECT_TRUE(old.IsLegacy());
  EXPECT_EQ(StunHex("deadbeef000102030405060708090a0b"), old.transaction_id());
  EXPECT_EQ(legacy, StunWrite(old));

  // A new message carries the legacy all-"0" id.
  StunMessage fresh;
  EXPECT_EQ(0, fresh.type());
  EXPECT_EQ("0000000000000000", fresh.transaction_id());
  // Thirteen bytes is neither of the accepted sizes, and a refused id must leave the old one in
  // place.
  EXPECT_FALSE(fresh.SetTransactionID("0123456789abc"));
  EXPECT_EQ("0000000000000000", fresh.transaction_id());
  EXPECT_TRUE(fresh.SetTransactionID("0123456789ab"));
  EXPECT_FALSE(fresh.IsLegacy());
}

TEST(StunMessageTest, MalformedMessagesFailToParse) {
  // The cookie and transaction id only; each case puts its own type and length in front, so the
  // announced length can be made to disagree with the bytes that follow.
  const std::string header = "2112a442000102030405060708090a0b";
  struct Case {
    const char* what;
    std::string hex;
  } cases[] = {
      {"empty", ""},
      {"truncated header", "00010000" + header.substr(0, 20)},
      {"top bit set (RTP)", "80010000" + header},
      {"one byte more than announced", "00010000" + header + "00"},
      {"length beyond the packet", "00010008" + header + "00060004"},
      {"attribute runs past the end", "00010008" + header + "0006000861626364"},
      {"unknown attribute runs past the end",
       "00010008" + header + "7777000900000000"},
      {"truncated attribute header", "00010002" + header + "0006"},
      // Integers of another wire length, whose bytes would parse as the
      // integer and an empty attribute after it.
      {"PRIORITY of 8 bytes", "0001000c" + header + "002400080000000100000000"},
      {"ICE-CONTROLLING of 4 bytes",
       "0001000c" + header + "802a00040000000100000000"},
      {"address family 3", "0001000c" + header + "0001000800030001c0000201"},
      {"IPv4 address of length 20",
       "00010018" + header +
           "000100140001000100000000000000000000000000000000"},
      {"odd 16-bit list", "00010008" + header + "000a000300010002"},
      {"error code shorter than 4", "00010008" + header + "0009000300000400"},
      {"error reason runs past", "00010008" + header + "0009000800000401"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The integer cases depend on this class: a plain StunMessage would skip PRIORITY and
    // ICE-CONTROLLING as unknown and never look at their wrong lengths.
    IceMessage msg;
    EXPECT_FALSE(StunParse(StunHex(c.hex.c_str()), &msg));
  }
}

// If only the five value bytes were skipped, the next header would be read from the padding as
// type 0x0000 with length 0xff00, and parsing would fail. The last padding byte is not zero, so
// its content must not matter.
TEST(StunMessageTest, UnknownAttributeSkippedWithPadding) {
  std::string bytes = StunHex(
      "0001001c2112a442000102030405060708090a0b"
      "7777000561626364650000ff"  // unknown, 5 bytes + 3 padding
      "0006000461626364"          // USERNAME "abcd"
      "00240004000000ff");        // PRIORITY (unknown to StunMessage)
  StunMessage msg;
  ASSERT_TRUE(StunParse(bytes, &msg));
  ASSERT_EQ(1u, msg.attributes().size());
  EXPECT_EQ("abcd", msg.GetByteString(STUN_ATTR_USERNAME)->GetString());
}

TEST(StunMessageTest, ByteStringPaddingAndUnpaddedLastValue) {
  StunMessage msg;
  msg.SetTransactionID("0123456789ab");
  msg.SetType(STUN_BINDING_REQUEST);
  ASSERT_TRUE(msg.AddAttribute(
      std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, "abcde")));
  // The message length counts the padding, 4 + 5 + 3 = 12, while the attribute's own length field
  // stays 5.
  EXPECT_EQ(12u, msg.length());
  std::string bytes = StunWrite(msg);
  EXPECT_EQ(StunHex("0001000c2112a442") + "0123456789ab" +
                StunHex("000600056162636465000000"),
            bytes);

  // A message that ends right after an unpadded last value still parses.
  std::string unpadded = StunHex("000100092112a442") + "0123456789ab" +
                         StunHex("000600056162636465");
  // The header announces 9 bytes, 4 + 5, so the buffer ends with the value and the reader must not
  // insist on padding.
  StunMessage read;
  ASSERT_TRUE(StunParse(unpadded, &read));
  EXPECT_EQ("abcde", read.GetByteString(STUN_ATTR_USERNAME)->GetString());
}

TEST(StunMessageTest, ErrorCodeReadWrite) {
  std::string log;
  vesk_base::StringStream log_stream(log);
  // The stream stays attached over both parses below, so the same log first shows no warning and
  // then shows one.
  vesk_base::LogMessage::AddLogToStream(&log_stream, vesk_base::LS_ERROR);

  std::string head = "2112a442000102030405060708090a0b";
  StunMessage msg;
  // The value's length 0x10 is the 4-byte code part plus the 12 letters of the reason. The code
  // part 00000401 holds class 4 and number 1, giving 4 * 100 + 1 = 401.
  ASSERT_TRUE(StunParse(StunHex(("00010014" + head +
                                 "000900100000040155"
                                 "4e415554484f52495a4544")
                                    .c_str()),
                        &msg));
  const StunErrorCodeAttribute* error = msg.GetErrorCode();
  ASSERT_NE(nullptr, error);
  EXPECT_EQ(4, error->eclass());
  EXPECT_EQ(1, error->number());
  EXPECT_EQ(401, error->code());
  EXPECT_EQ("UNAUTHORIZED", error->reason());
  EXPECT_EQ(std::string::npos, log.find("error-code bits not zero"));

  // Bit 11 set: still parses, and says so.
  StunMessage odd;
  ASSERT_TRUE(StunParse(
      StunHex(("00010008" + head + "0009000400000c01").c_str()), &odd));
  // 0x0c01 has a stray bit above the class. Only the low three bits of 0x0c count, so the class is
  // still 4.
  EXPECT_EQ(401, odd.GetErrorCode()->code());
  EXPECT_NE(std::string::npos, log.find("error-code bits not zero"));
  vesk_base::LogMessage::RemoveLogToStream(&log_stream);

  StunMessage out;
  out.SetType(STUN_BINDING_ERROR_RESPONSE);
  out.SetTransactionID("0123456789ab");
  auto code = CreateStunErrorCodeAttribute();
  // 487 is split into class 4 and number 87. Code and reason are set while the test still owns the
  // attribute, since a successful AddAttribute takes it away.
  code->SetCode(STUN_ERROR_ROLE_CONFLICT);
  code->SetReason(STUN_ERROR_REASON_ROLE_CONFLICT);
  ASSERT_TRUE(out.AddAttribute(std::move(code)));
  StunMessage back;
  ASSERT_TRUE(StunParse(StunWrite(out), &back));
  EXPECT_EQ(487, back.GetErrorCode()->code());
  EXPECT_EQ("ROLE CONFLICT", back.GetErrorCode()->reason());

  // Three 16-bit types make a 6-byte value, which does not end on a 4-byte boundary, so the round
  // trip covers a list that needs padding.
  auto unknown = CreateStunUnknownAttributes();
  unknown->AddType(0x7777);
  unknown->AddType(0x0024);
  unknown->AddType(0x8888);
  ASSERT_TRUE(back.AddAttribute(std::move(unknown)));
  StunMessage listed;
  ASSERT_TRUE(StunParse(StunWrite(back), &listed));
  ASSERT_EQ(3u, listed.GetUnknownAttributes()->Size());
  EXPECT_EQ(0x8888, listed.GetUnknownAttributes()->GetType(2));
}

TEST(StunMessageTest, XorAddressNeedsAModernIdForIPv6) {
  IPAddress v6;
  ASSERT_TRUE(vesk_base::IPFromString("2001:db8::1", &v6));
  std::string log;
  vesk_base::StringStream log_stream(log);
  vesk_base::LogMessage::AddLogToStream(&log_stream, vesk_base::LS_ERROR);

  // The IPv6 mask is the 4-byte cookie plus a 12-byte id. A new message starts with a 16-byte id,
  // so no such mask exists. Adding the attribute still works because the XOR is done only when
  // writing.
  StunMessage legacy;  // 16-byte id
  ASSERT_TRUE(legacy.AddAttribute(std::make_unique<StunXorAddressAttribute>(
      STUN_ATTR_XOR_MAPPED_ADDRESS, SocketAddress(v6, 1000))));
  ByteBuffer buf;
  EXPECT_FALSE(legacy.Write(&buf));
  // This failure is silent, unlike the unknown family below, which logs an error.
  EXPECT_TRUE(log.empty());

  // IPv4 needs only the cookie as its mask, so it can be written and read back even with a 16-byte
  // id.
  StunMessage legacy4;
  ASSERT_TRUE(legacy4.AddAttribute(std::make_unique<StunXorAddressAttribute>(
      STUN_ATTR_XOR_MAPPED_ADDRESS, SocketAddress("10.0.0.1", 1000))));
  StunMessage read4;
  ASSERT_TRUE(StunParse(StunWrite(legacy4), &read4));
  EXPECT_EQ(SocketAddress("10.0.0.1", 1000),
            read4.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS)->GetAddress());

  // An address of no family is not written.
  StunMessage nil;
  ASSERT_TRUE(
      nil.AddAttribute(CreateStunAddressAttribute(STUN_ATTR_MAPPED_ADDRESS)));
  ByteBuffer buf2;
  EXPECT_FALSE(nil.Write(&buf2));
  EXPECT_NE(std::string::npos,
            log.find("Error writing address attribute: unknown family."));
  vesk_base::LogMessage::RemoveLogToStream(&log_stream);
}

TEST(StunMessageTest, AddAttributeRefusesKindsTheTableDoesNotGive) {
  StunMessage msg;
  // The table gives USERNAME a byte string value, so an integer under that type is refused.
  auto wrong = std::make_unique<StunUInt32Attribute>(STUN_ATTR_USERNAME, 1);
  EXPECT_FALSE(msg.AddAttribute(std::move(wrong)));
  // std::move only offers the pointer. On refusal the template overload puts the object back into
  // the caller's typed pointer, which is also why |priority| can be used again below.
  ASSERT_NE(nullptr, wrong);  // still the caller's
  // A type without a table entry is skipped when parsed but cannot be added by hand.
  auto unknown = std::make_unique<StunByteStringAttribute>(0x7777, "x");
  EXPECT_FALSE(msg.AddAttribute(std::move(unknown)));
  auto priority = std::make_unique<StunUInt32Attribute>(STUN_ATTR_PRIORITY, 1);
  EXPECT_FALSE(msg.AddAttribute(std::move(priority)));
  EXPECT_EQ(0u, msg.length());
  EXPECT_TRUE(msg.attributes().empty());

  IceMessage ice;
  EXPECT_TRUE(ice.AddAttribute(std::move(priority)));
  EXPECT_EQ(8u, ice.length());
  // The owner is set on adding; XOR addresses later rely on it to find the transaction id.
  EXPECT_EQ(&ice, ice.attributes()[0]->owner());

  // The message length must stay within 16 bits.
  std::string big(0xFFF0, 'a');
  // 0xFFF0 is 65520; with its header and the 8 bytes of PRIORITY the length becomes 65532, still
  // within 65535.
  EXPECT_TRUE(ice.AddAttribute(
      std::make_unique<StunByteStringAttribute>(STUN_ATTR_SOFTWARE, big)));
  // Another 8 bytes would give 65540, which no longer fits the length field.
  EXPECT_FALSE(ice.AddAttribute(
      std::make_unique<StunByteStringAttribute>(STUN_ATTR_REALM, "abcd")));
}

TEST(StunMessageTest, IntegrityAndFingerprintOfOurOwnMessages) {
  IceMessage msg;
  msg.SetType(STUN_BINDING_REQUEST);
  msg.SetTransactionID("abcdefghijkl");
  msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME,
                                                             "rfrag:lfrag"));
  ASSERT_TRUE(msg.AddMessageIntegrity("password"));
  // Serialized before the fingerprint is added, to show that a signed message alone passes the
  // integrity check but not the fingerprint check.
  std::string signed_only = StunWrite(msg);
  EXPECT_TRUE(StunMessage::CheckMessageIntegrity(
      signed_only.data(), signed_only.size(), "password"));
  EXPECT_FALSE(
      StunMessage::CheckFingerprint(signed_only.data(), signed_only.size()));

  ASSERT_TRUE(msg.AddFingerprint());
  std::string bytes = StunWrite(msg);
  // The fingerprint raised the header's length from 40 to 48 after signing. The signature still
  // matches because it is computed with the length counted only to the end of MESSAGE-INTEGRITY.
  EXPECT_TRUE(StunMessage::CheckMessageIntegrity(bytes.data(), bytes.size(),
                                                 "password"));
  EXPECT_FALSE(StunMessage::CheckMessageIntegrity(bytes.data(), bytes.size(),
                                                  "passwort"));
  EXPECT_TRUE(StunMessage::CheckFingerprint(bytes.data(), bytes.size()));
  // Flips one bit in each byte before the 8-byte FINGERPRINT attribute, which its own checksum
  // does not cover. A CRC-32 detects every single-bit change, and damage to the header must be
  // refused too.
  for (size_t i = 0; i + 8 < bytes.size(); ++i) {
    std::string changed = bytes;
    changed[i] ^= 0x01;
    EXPECT_FALSE(StunMessage::CheckFingerprint(changed.data(), changed.size()))
        << i;
  }

  // A legacy message has no cookie, so no fingerprint check passes.
  IceMessage legacy;
  legacy.SetType(STUN_BINDING_REQUEST);
  // Adding succeeds on a message with a 16-byte id; it is the check on the received bytes that
  // refuses, as '0' characters stand where the cookie belongs.
  ASSERT_TRUE(legacy.AddFingerprint());
  std::string legacy_bytes = StunWrite(legacy);
  EXPECT_FALSE(
      StunMessage::CheckFingerprint(legacy_bytes.data(), legacy_bytes.size()));
}

TEST(StunMessageTest, RawChecksRefuseMalformedBytes) {
  std::string head = "2112a442000102030405060708090a0b";
  // 24 bytes: never a fingerprint, whatever it holds.
  std::string short_packet = StunHex(("00010004" + head + "80280004").c_str());
  // The smallest message with a fingerprint is 28 bytes: a 20-byte header, a 4-byte attribute
  // header and the 4-byte value.
  EXPECT_FALSE(
      StunMessage::CheckFingerprint(short_packet.data(), short_packet.size()));
  EXPECT_FALSE(StunMessage::CheckFingerprint(short_packet.data(), 27));

  // Each entry is a whole packet with one structural fault. In the second, the attribute announces
  // a 20-byte signature but only 16 bytes are left, since a complete one takes 24 with its header.
  struct Case {
    const char* what;
    std::string hex;
  } cases[] = {
      {"integrity of length 16",
       "00010014" + head + "0008001000000000000000000000000000000000"},
      {"integrity starting 20 bytes before the end",
       "00010014" + head + "0008001400000000000000000000000000000000"},
      {"no integrity", "00010008" + head + "0006000461626364"},
      {"length field disagrees", "00010010" + head + "0006000461626364"},
      {"not a multiple of 4", "00010005" + head + "0006000161"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = StunHex(c.hex.c_str());
    EXPECT_FALSE(
        StunMessage::CheckMessageIntegrity(bytes.data(), bytes.size(), "pw"));
  }
}

TEST(StunMessageTest, ResponseTypes) {
  EXPECT_EQ(STUN_BINDING_RESPONSE, SuccessResponseType(STUN_BINDING_REQUEST));
  EXPECT_EQ(STUN_BINDING_ERROR_RESPONSE,
            ErrorResponseType(STUN_BINDING_REQUEST));
  // The result is derived from the type's class bits, not looked up, so it also works for types
  // outside StunMessageType: 0x0003 gains 0x0100.
  EXPECT_EQ(0x0103, SuccessResponseType(0x0003));
  // Besides success (0x0101) and error responses (0x0111, 0x0113), this includes 0x0011, an
  // indication, which gets no response either.
  for (int response : {0x0101, 0x0111, 0x0011, 0x0113}) {
    EXPECT_EQ(-1, SuccessResponseType(response)) << response;
    EXPECT_EQ(-1, ErrorResponseType(response)) << response;
  }
}

TEST(StunMessageTest, CreateGivesEmptyAttributesOfEachKind) {
  StunMessage owner;
  EXPECT_EQ(nullptr,
            StunAttribute::Create(STUN_VALUE_UNKNOWN, 0x7777, 4, &owner));
  // The fixed-size kinds ignore the length passed in: 9 becomes 4 here, and 2 becomes 8 below.
  auto u32 = StunAttribute::Create(STUN_VALUE_UINT32, STUN_ATTR_FINGERPRINT, 9,
                                   &owner);
  EXPECT_EQ(4u, u32->length());
  // Create goes by the kind alone and does not ask the owner's table; a plain StunMessage does not
  // know type 0x8029.
  auto u64 = StunAttribute::Create(STUN_VALUE_UINT64, 0x8029, 2, &owner);
  EXPECT_EQ(8u, u64->length());
  EXPECT_EQ(&owner, u64->owner());
  EXPECT_EQ(STUN_VALUE_ERROR_CODE,
            StunAttribute::Create(STUN_VALUE_ERROR_CODE, STUN_ATTR_ERROR_CODE,
                                  4, &owner)
                ->value_type());
  EXPECT_EQ(4u, CreateStunErrorCodeAttribute()->length());
}

}  // namespace
}  // namespace p2p
