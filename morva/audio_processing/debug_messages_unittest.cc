/*
 * Pins the wire format of the dump messages and their behaviour around parsing, clearing and
 * merging. Two tests compare encodings with literal bytes, so a changed field number or integer
 * encoding fails there even if reading and writing still agree. The others make round trips, feed
 * in damaged input, and check that sub-messages survive Clear and that a self-merge aborts. Encode
 * produces the bytes and Hex makes them readable in a failure.
 */
#include "morva/audio_processing/debug_messages.h"

#include <string>

#include "gtest/gtest.h"

namespace morva {
namespace audioproc {
namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  // Room for two digits, the space and the terminator.
  char b[4];
  // Unsigned, because a negative char would be widened to int with its sign: F7 would print as
  // FFFFFFF7 and be cut to FFF.
  for (unsigned char c : bytes) {
    snprintf(b, sizeof(b), "%02X ", c);
    out += b;
  }
  // Drops the trailing space. The guard matters because pop_back on an empty string is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

std::string Encode(const pbwire::MessageLite& message) {
  std::string s;
  // EXPECT is used because ASSERT needs a function that returns void.
  EXPECT_TRUE(message.SerializeToString(&s));
  return s;
}

TEST(DebugMessagesTest, InitEventBytes) {
  Event event;
  event.set_type(Event::INIT);
  Init* init = event.mutable_init();
  init->set_sample_rate(16000);
  init->set_device_sample_rate(48000);
  init->set_num_input_channels(1);
  init->set_num_output_channels(1);
  init->set_num_reverse_channels(1);
  // 2 bytes for the type, 2 for the tag and length of init, and 13 for its fields. 16000 is 125 *
  // 128, hence 80 7D; 48000 needs three bytes, 80 F7 02. INIT is 0 and is still written.
  EXPECT_EQ(17, event.ByteSize());
  EXPECT_EQ("08 00 12 0D 08 80 7D 10 80 F7 02 18 01 20 01 28 01", Hex(Encode(event)));
}

TEST(DebugMessagesTest, StreamFieldEncodings) {
  Stream stream;
  // A field set to its default value must still be written, since presence decides and not the
  // value.
  stream.set_level(0);
  EXPECT_EQ("28 00", Hex(Encode(stream)));
  stream.Clear();
  stream.set_drift(-1);
  EXPECT_EQ("20 01", Hex(Encode(stream)));
  stream.Clear();
  stream.set_input_data("\x01\x02", 2);
  // Set but empty, so it appears as 12 00. The delay of 500 is 3 * 128 + 116, which gives F4 03.
  stream.set_output_data("", 0);
  stream.set_delay(500);
  EXPECT_EQ("0A 02 01 02 12 00 18 F4 03", Hex(Encode(stream)));
}

TEST(DebugMessagesTest, EveryMessageParsesItsOwnEncoding) {
  Event event;
  event.set_type(Event::STREAM);
  Stream* stream = event.mutable_stream();
  // 640 is above 127, so the length takes two bytes. The source string dies at the end of this
  // statement, so the setter must have copied it.
  stream->set_input_data(std::string(640, '\x7f').data(), 640);
  stream->set_output_data("xy", 2);
  stream->set_delay(20);
  stream->set_drift(-5);
  stream->set_level(-3);
  event.mutable_init()->set_num_reverse_channels(2);
  event.mutable_reverse_stream()->set_data("abc", 3);
  std::string bytes = Encode(event);

  Event parsed;
  ASSERT_TRUE(parsed.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
  EXPECT_EQ(Event::STREAM, parsed.type());
  EXPECT_EQ(std::string(640, '\x7f'), parsed.stream().input_data());
  EXPECT_EQ("xy", parsed.stream().output_data());
  EXPECT_EQ(20, parsed.stream().delay());
  EXPECT_EQ(-5, parsed.stream().drift());
  EXPECT_EQ(-3, parsed.stream().level());
  EXPECT_EQ(2, parsed.init().num_reverse_channels());
  EXPECT_FALSE(parsed.init().has_sample_rate());
  EXPECT_EQ("abc", parsed.reverse_stream().data());
  EXPECT_EQ(bytes, Encode(parsed));

  Init init;
  init.set_sample_rate(32000);
  init.set_device_sample_rate(-1);
  std::string init_bytes = Encode(init);
  Init init_parsed;
  ASSERT_TRUE(init_parsed.ParseFromArray(init_bytes.data(), static_cast<int>(init_bytes.size())));
  EXPECT_EQ(-1, init_parsed.device_sample_rate());
  EXPECT_EQ("morva.audioproc.Init", init_parsed.GetTypeName());
  EXPECT_EQ("morva.audioproc.Event", parsed.GetTypeName());
}

TEST(DebugMessagesTest, ParsingEdges) {
  // An unknown type leaves the field absent, and the event uninitialised.
  const char unknown_type[] = "\x08\x07";
  Event event;
  // The length of 2 leaves out the terminator of the literal. The full parse fails for want of a
  // type, while the partial parse accepts the same bytes.
  EXPECT_FALSE(event.ParseFromArray(unknown_type, 2));
  EXPECT_TRUE(event.ParsePartialFromArray(unknown_type, 2));
  EXPECT_FALSE(event.has_type());
  // Unknown fields are skipped.
  const char with_unknown[] = "\x08\x01\x7A\x02zz\x1A\x00";
  // 7A is field 15 with a length, here the two bytes zz. The closing 1A 00 is an empty
  // reverse_stream, which must still count as present.
  ASSERT_TRUE(event.ParseFromArray(with_unknown, 8));
  EXPECT_EQ(Event::REVERSE_STREAM, event.type());
  EXPECT_TRUE(event.has_reverse_stream());
  // Cut off inside a sub-message, a length past the end, and a sub-message
  // whose length cuts a field in two.
  const std::string bad[] = {std::string("\x08\x02\x22\x05\x18\x01", 6),
                             std::string("\x22\x7F\x18", 3),
                             std::string("\x08\x02\x22\x01\x18\x01", 6)};
  // The first input promises 5 bytes and has 2, the second promises 127 and has 1, and the third
  // ends the stream after tag 18, before its value.
  for (const std::string& b : bad) {
    EXPECT_FALSE(event.ParseFromArray(b.data(), static_cast<int>(b.size()))) << Hex(b);
  }
}

TEST(DebugMessagesTest, ClearKeepsSubMessagesButDropsPresence) {
  Event event;
  event.set_type(Event::STREAM);
  event.mutable_stream()->set_level(7);
  const Stream* kept = &event.stream();
  event.Clear();
  EXPECT_FALSE(event.has_type());
  EXPECT_FALSE(event.has_stream());
  EXPECT_EQ(0, event.ByteSize());
  // The same address shows that the object was reused. The call also marks it present again, so
  // the next check proves its level was cleared too.
  EXPECT_EQ(kept, event.mutable_stream());
  EXPECT_FALSE(event.stream().has_level());
}

TEST(DebugMessagesDeathTest, MergingIntoItselfIsFatal) {
  Stream stream;
  // The statement runs in a child process, so stream is still usable for the ordinary merge below.
  EXPECT_DEATH(stream.CheckTypeAndMergeFrom(stream), "CHECK failed: \\(&from\\) != \\(this\\)");
  Stream other;
  other.set_delay(3);
  stream.CheckTypeAndMergeFrom(other);
  EXPECT_EQ(3, stream.delay());
}

}  // namespace
}  // namespace audioproc
}  // namespace morva
