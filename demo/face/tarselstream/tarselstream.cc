// Writes every typed value of the face-analysis library's object streams in
// the stored layout, in text or binary form, and reads such a file back:
//
//   tarselstream write text|binary FILE
//   tarselstream read FILE
//
// Reading detects the form from the file and prints the io type and each
// value through the library's standard output.
#include <cstdio>
#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_outfstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_standardstreams.h"

namespace {

// Text only: a label and " = ".
void label(esm_OutStream& outA, const char* nameA) {
  // The binary form carries no names: there a value is known by its place in the sequence alone.
  if (!outA.ascii()) return;
  outA.write(nameA);
  outA.write(" = ");
}

void endLine(esm_OutStream& outA) {
  if (outA.ascii()) outA.write("\n");
}

void space(esm_OutStream& outA) {
  if (outA.ascii()) outA.write(" ");
}

// Writes a fixed sequence that readValues repeats step by step. A value added, removed or given
// another type here needs the same change there, or the binary form is read out of step.
void writeValues(esm_OutStream& outA) {
  if (outA.ascii()) {
    outA.write("# values of every stored type\n");
  } else {
    // A binary object file begins with 0 and its io type.
    outA._put(0);
    // readValues takes these two bytes off again before its first value.
    outA._put(static_cast<uint8>(outA.ioType()));
  }
  label(outA, "version");
  outA.write(1.01f);
  endLine(outA);
  label(outA, "size");
  outA.write(static_cast<int32>(3));
  endLine(outA);
  // No step of readValues consumes the lines that begin with #; it leaves them to the input
  // stream.
  if (outA.ascii()) outA.write("# a tuple\n");
  label(outA, "point");
  if (outA.ascii()) outA.write("( ");
  outA.write(static_cast<int32>(12));
  if (outA.ascii()) outA.write(", ");
  outA.write(static_cast<int32>(-7));
  if (outA.ascii()) outA.write(" )");
  endLine(outA);
  label(outA, "name");
  ebs_String("ab").write(outA);
  endLine(outA);
  label(outA, "mask");
  outA.writeHex(0x1F);
  endLine(outA);
  label(outA, "flags");
  outA.write(true);
  space(outA);
  outA.write(false);
  endLine(outA);
  label(outA, "big");
  // Far outside the 32-bit range, so a value cut to 32 bits would come back different.
  outA.write(static_cast<int64>(-9000000000000000000));
  endLine(outA);
  label(outA, "id");
  outA.write(static_cast<int32>(1));
  endLine(outA);
  label(outA, "small");
  // The five values lie at or near the limits of their types. 255 and -1 share one bit pattern in
  // eight bits, and 3000000000 is above 2147483647, so a mix-up of signed and unsigned shows.
  outA.write(static_cast<uint8>(255));
  space(outA);
  outA.write(static_cast<int8>(-1));
  space(outA);
  outA.write(static_cast<uint16>(65535));
  space(outA);
  outA.write(static_cast<int16>(-32768));
  space(outA);
  outA.write(static_cast<uint32>(3000000000u));
  endLine(outA);
  label(outA, "ratio");
  // 0.125 is a power of two and exact in binary floating point, unlike the 1.01f above.
  outA.write(0.125);
  endLine(outA);
  if (outA.ascii()) outA.write("# end\n");
}

// Text only: checks the label and its "=".
void expect(esm_InStream& inA, const char* labelA) {
  // The labels passed in contain the "=" too, as in "size =", so one check covers both.
  if (inA.ascii()) inA.check(labelA);
}

// Reads one value and echoes it under the same label. Type must be the type that writeValues used,
// because in binary form nothing else tells the stream what to read.
template <class Type>
void show(esm_InStream& inA, esm_OutStream& outA, const char* labelA) {
  expect(inA, labelA);
  Type valueL{};
  inA.read(valueL);
  outA.write(labelA);
  outA.write(" ");
  outA.write(valueL);
  outA.write("\n");
}

void readValues(esm_InStream& inA, esm_OutStream& outA) {
  outA.write("io type = ");
  outA.write(static_cast<int32>(inA.ioType()));
  outA.write(inA.ascii() ? " (text)\n" : " (binary)\n");
  if (!inA.ascii()) {
    // The form is already known from the stream, so the two header bytes are read just to get past
    // them.
    uint8 headerL[2];
    inA._read(headerL, 2);
  }
  show<float>(inA, outA, "version =");
  show<int32>(inA, outA, "size =");
  expect(inA, "point =");
  expect(inA, "(");
  // A tuple does not fit show(), as its brackets and comma have to be checked between the numbers.
  int32 xL = 0;
  int32 yL = 0;
  inA.read(xL);
  expect(inA, ",");
  inA.read(yL);
  expect(inA, ")");
  outA.write("point = ( ");
  outA.write(xL);
  outA.write(", ");
  outA.write(yL);
  outA.write(" )\n");
  expect(inA, "name =");
  ebs_String nameL;
  nameL.read(inA);
  outA.write("name = ");
  nameL.write(outA);
  outA.write("\n");
  expect(inA, "mask =");
  uint32 maskL = 0;
  inA.read(maskL);
  outA.write("mask = ");
  outA.writeHex(maskL);
  outA.write("\n");
  expect(inA, "flags =");
  // Both start as the opposite of what was written, true and false, so a read that leaves them
  // untouched shows in the output.
  bool onL = false;
  bool offL = true;
  inA >> onL >> offL;
  outA.write("flags = ");
  outA.write(onL);
  outA.write(" ");
  outA.write(offL);
  outA.write("\n");
  show<int64>(inA, outA, "big =");
  show<int32>(inA, outA, "id =");
  expect(inA, "small =");
  // Zero is none of the five written values, so here too an untouched variable would show.
  uint8 u8L = 0;
  int8 i8L = 0;
  uint16 u16L = 0;
  int16 i16L = 0;
  uint32 u32L = 0;
  inA.read(u8L);
  inA.read(i8L);
  inA.read(u16L);
  inA.read(i16L);
  inA.read(u32L);
  outA.write("small = ");
  outA.write(u8L);
  outA.write(" ");
  outA.write(i8L);
  outA.write(" ");
  outA.write(u16L);
  outA.write(" ");
  outA.write(i16L);
  outA.write(" ");
  outA.write(u32L);
  outA.write("\n");
  show<double>(inA, outA, "ratio =");
}

// The command line, printed by --help and on bad arguments.
constexpr char kUsage[] =
    "usage: tarselstream write text|binary FILE   every typed value in the stored layout\n"
    "       tarselstream read FILE                either form read back: its io type, each value\n"
    "       tarselstream --help                   this text\n";

// The result is the exit code for bad arguments, apart from the 1 for errors.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Set up before the try block, ahead of the first stream that is opened.
  ert_initErrorReporting();
  esm_initStandardStreams();
  try {
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
      bool textL = std::strcmp(argv[2], "text") == 0;
      // Tested before the output file is created, so a misspelt form leaves no file behind.
      if (!textL && std::strcmp(argv[2], "binary") != 0) return usage();
      esm_OutFStreamPtr outL = esm_OutFStreamPtr::create(
          argv[3], textL ? esm_IO_ASCII : esm_IO_BINARY, true);
      writeValues(*outL);
      // Closed inside the try block, so an ert_Error raised while closing is reported as well.
      outL->close();
      return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
      esm_InFStreamPtr inL = esm_InFStreamPtr::create(argv[2], esm_IO_AUTO);
      readValues(*inL, esm_stdOut());
      esm_stdOut() << esm_endl;
      return 0;
    }
  } catch (const ert_Error& errorA) {
    std::fprintf(stderr, "%s\n", errorA.text());
    return 1;
  }
  // Reached when neither the command word nor the number of arguments fits a form.
  return usage();
}
