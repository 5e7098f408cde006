/*
 * Checks how face codes are quantised, packed, exported, imported and stored, mostly with numbers
 * small enough to work out by hand. Quantiser tests feed short vectors and read the levels back
 * through value() or the raw words. Cue tests start from one hand-packed code, change words of its
 * export form and compare the exact error text or the fields taken. The wide-level test takes one
 * code through quantiser, export, import and relator in turn.
 */
#include "tarsel_legacy/modules/quantcode/vqc_cue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/quantcode/vqc_quantizer.h"
#include "tarsel_legacy/modules/quantcode/vqc_relator.h"
#include "tarsel_legacy/modules/quantcode/vqc_scalevecmap.h"

namespace {

// Begins with the class name of the error, because the texts below are compared whole and not
// searched.
const char kImportError[] = "ert_Error int32 vqc_Cue::importArr( const uint32* arrA, int32 arrSizeA ):\n";

ets_FloatVec cueTestVec(std::initializer_list<float> valuesA) {
  return tarselArrayOf<ets_FloatVec>(valuesA);
}

// A 4-bit code of |nA| values j mod 16, with format 7, inv norm 0.25 and
// stamp 0x12345678.
vqc_Cue cueTestCode(int32 nA) {
  vqc_Cue cueL;
  cueL.bitsE = 4;
  cueL.packSizeE = 8;
  // size() divides by the pack size, so that has to be set before this call. It also zeroes the
  // words, which the OR below needs.
  cueL.size(nA);
  // Eight values share a word, the first in the lowest four bits. For 20 values the words are
  // 0x76543210, 0xFEDCBA98 and 0x3210.
  for (int32 j = 0; j < nA; ++j) cueL.dataE[j / 8] |= static_cast<int32>((j % 16) << (4 * (j % 8)));
  cueL.formatIdE = 7;
  cueL.invNormE = 0.25f;
  cueL.imageStampE = 0x12345678u;
  return cueL;
}

std::vector<uint32> cueTestExport(const vqc_Cue& cueA) {
  std::vector<uint32> arrL(static_cast<size_t>(cueA.exportArrSize()));
  cueA.exportArr(arrL.data(), static_cast<int32>(arrL.size()));
  return arrL;
}

}  // namespace

TEST(VqcQuantizerTest, LevelsCountTheThresholdsAtOrBelowTheValue) {
  vqc_Quantizer quantizerL;
  quantizerL.qtmExpE = 2;
  quantizerL.idxArrE = tarselArrayOf<ebs_IntArr>({0, 1, 2, 3});
  // Four values with 2^2 - 1 = 3 thresholds each, one group after the other. The inputs -1 and 1
  // lie exactly on a threshold, which counts as reached, so they get levels 1 and 3.
  quantizerL.thrArrE = tarselArrayOf<ebs_FloatArr>({-1, 0, 1, -1, 0, 1, -1, 0, 1, -1, 0, 1});
  vqc_Cue cueL;
  quantizerL.map(cueTestVec({-2.0f, -1.0f, 0.5f, 1.0f}), cueL);
  EXPECT_EQ(cueL.packSizeE, 16);
  EXPECT_EQ(cueL.dataE.sizeE, 1);
  EXPECT_EQ(cueL.value(0), 0u);
  EXPECT_EQ(cueL.value(1), 1u);
  EXPECT_EQ(cueL.value(2), 2u);
  EXPECT_EQ(cueL.value(3), 3u);

  // With a map the mapped vector is quantised; indices pick and reorder.
  quantizerL.vecMapE.assign(vqc_ScaleVecMap());
  // The mapped vector is 2, 1, -0.5, -1. Indices 3 and 0 pick -1 and 2 from it, which reach one
  // and three thresholds.
  dynamic_cast<vqc_ScaleVecMap&>(*quantizerL.vecMapE.ptrE).factorE = -1.0f;
  quantizerL.idxArrE = tarselArrayOf<ebs_IntArr>({3, 0});
  quantizerL.map(cueTestVec({-2.0f, -1.0f, 0.5f, 1.0f}), cueL);
  EXPECT_EQ(cueL.sizeE, 2);
  EXPECT_EQ(cueL.value(0), 1u);  // -1
  EXPECT_EQ(cueL.value(1), 3u);  // 2
}

TEST(VqcQuantizerTest, PackingOfThreeAndFourBits) {
  vqc_Quantizer quantizerL;
  quantizerL.qtmExpE = 3;
  for (int32 j = 0; j < 25; ++j) {
    quantizerL.idxArrE.append(j);
    for (int32 t = 0; t < 7; ++t) quantizerL.thrArrE.append(static_cast<float>(t));
  }
  ets_FloatVec vecL;
  vecL.size(25);
  for (int32 j = 0; j < 25; ++j) vecL[j] = 100.0f;  // every level 7
  vqc_Cue cueL;
  quantizerL.map(vecL, cueL);
  // A word holds 32 / 3 = 10 whole values, so 25 values need three words and the last one holds
  // five, or 15 bits.
  EXPECT_EQ(cueL.packSizeE, 10);
  ASSERT_EQ(cueL.dataE.sizeE, 3);
  EXPECT_EQ(static_cast<uint32>(cueL.dataE[0]), 0x3FFFFFFFu);  // top two bits 0
  EXPECT_EQ(static_cast<uint32>(cueL.dataE[2]), 0x7FFFu);      // five values

  const vqc_Cue code4L = cueTestCode(20);
  EXPECT_EQ(code4L.dataE.sizeE, 3);
  // Three data words and 11 header words make 14, or 56 bytes in word 0.
  EXPECT_EQ(code4L.exportArrSize(), 14);
  EXPECT_EQ(cueTestExport(code4L)[0], 56u);
}

TEST(VqcQuantizerTest, BadModelsAndInputsAreRefused) {
  const std::string sigL =
      "ert_Error void vqc_Quantizer::map( const ets_FloatVec& fVecA, vqc_Cue& cueA ) const:\n";
  vqc_Quantizer quantizerL;
  quantizerL.qtmExpE = 2;
  quantizerL.idxArrE = tarselArrayOf<ebs_IntArr>({0, 1});
  // Two values of 2 bits need six thresholds; this is one short.
  quantizerL.thrArrE = tarselArrayOf<ebs_FloatArr>({-1, 0, 1, 2, 3});
  vqc_Cue cueL;
  // An empty input gives n zeros without looking at the thresholds.
  quantizerL.map(ets_FloatVec(), cueL);
  EXPECT_EQ(cueL.sizeE, 2);
  EXPECT_EQ(cueL.dataE[0], 0);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { quantizerL.map(cueTestVec({1, 2}), cueL); }),
            sigL + "thrArrE has incorrect size");
  // The sixth threshold makes the size right, so that the next call gets as far as the index
  // check.
  quantizerL.thrArrE.append(4.0f);
  quantizerL.idxArrE[1] = 2;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { quantizerL.map(cueTestVec({1, 2}), cueL); }),
            sigL + "index 2 outside the mapped vector (2 values)");
  // The index is still out of range here, yet the exponent is what gets reported, so its check
  // comes first.
  quantizerL.qtmExpE = 0;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { quantizerL.map(cueTestVec({1, 2}), cueL); }),
            sigL + "qtm exp 0 out of range");
}

// Codes of more than 16 bits per value: one value per word (2^17 - 1
// thresholds), exported, imported and related through the general path.
TEST(VqcQuantizerTest, WideLevelsUpToAWordPerValue) {
  vqc_Quantizer quantizerL;
  quantizerL.qtmExpE = 17;
  quantizerL.idxArrE = tarselArrayOf<ebs_IntArr>({1, 0});
  const int32 levelsL = (1 << 17) - 1;
  quantizerL.thrArrE.size(2 * levelsL);
  // Each of the two values gets the thresholds 0 to 131070.
  for (int32 k = 0; k < 2 * levelsL; ++k) quantizerL.thrArrE[k] = static_cast<float>(k % levelsL);
  vqc_Cue cueL;
  quantizerL.map(cueTestVec({-3.0f, 1000.5f}), cueL);
  ASSERT_EQ(cueL.packSizeE, 1);
  ASSERT_EQ(cueL.dataE.sizeE, 2);
  // Index 1 comes first and picks 1000.5. The thresholds 0 to 1000 lie at or below it, which makes
  // 1001; the other input, -3, lies below its lowest threshold and gets 0.
  EXPECT_EQ(cueL.dataE[0], 1001);
  EXPECT_EQ(cueL.dataE[1], 0);
  const std::vector<uint32> arrL = cueTestExport(cueL);
  vqc_Cue readL;
  EXPECT_EQ(readL.importArr(arrL.data(), static_cast<int32>(arrL.size())), 13);
  EXPECT_EQ(readL.bitsE, 17);
  EXPECT_TRUE(readL.dataE == cueL.dataE);
  EXPECT_EQ(tarselValueRead<vqc_Cue>(tarselObjectBytes(cueL, esm_IO_ASCII), esm_IO_ASCII).bitsE, 17);

  ebs_ObjectSet setL;
  setL.set(0, tarselArrayOf<ebs_FloatArr>({1.0f, 1.0f}));
  setL.set(1, ebs_IntObj(17));
  vqc_Relator relatorL;
  relatorL.dataE.assign(setL);
  relatorL.init();
  // The similarity is taken from levels centred on the middle of their range, (2^17 - 1) / 2 =
  // 65535.5. Both codes are the same and both weights are 1, so the result is the sum of the
  // squares.
  const double firstL = 1001.0 - 65535.5;
  const double secondL = 0.0 - 65535.5;
  EXPECT_FLOAT_EQ(relatorL.rawSim(cueL, readL), static_cast<float>(firstL * firstL + secondL * secondL));
}

TEST(VqcCueTest, ExportImportRoundTripAndTamper) {
  const vqc_Cue cueL = cueTestCode(20);
  const std::vector<uint32> arrL = cueTestExport(cueL);
  vqc_Cue readL;
  EXPECT_EQ(readL.importArr(arrL.data(), static_cast<int32>(arrL.size())), 14);
  EXPECT_EQ(readL.sizeE, 20);
  EXPECT_EQ(readL.bitsE, 4);
  EXPECT_EQ(readL.packSizeE, 8);
  EXPECT_TRUE(readL.dataE == cueL.dataE);
  EXPECT_EQ(readL.formatIdE, 7);
  EXPECT_EQ(readL.invNormE, 0.25f);
  EXPECT_EQ(readL.imageStampE, 0x12345678u);

  // Every single changed word breaks the sum.
  for (size_t i = 1; i < arrL.size(); ++i) {
    std::vector<uint32> badL = arrL;
    badL[i] += 1;
    vqc_Cue freshL;
    EXPECT_EQ(tarselThrownText<ert_Error>(
                  [&] { freshL.importArr(badL.data(), static_cast<int32>(badL.size())); }),
              std::string(kImportError) + "Checksum error")
        << i;
    // The check comes before any field is taken, so a refused import leaves the new cue at its
    // default size.
    EXPECT_EQ(freshL.sizeE, 0);
  }
  struct Case {
    std::vector<std::pair<size_t, uint32>> changes;
    int32 size;
    const char* error;
  };
  // Most rows change one header word and move the check word the opposite way, so the sum still
  // holds and the later checks are reached. Raising the size from 20 to 25, for example, takes 5
  // off word 10. The row without changes only claims less memory, 13 words for a form of 14.
  const Case casesL[] = {
      {{{2, 1}, {10, arrL[10] - 1}}, 14, "Format Error (Unsupported export format number)"},
      {{{1, 0x423003}, {10, arrL[10] - 1}}, 14, "Format Error (Different object associated)"},
      {{}, 13, "Corrupt data"},
      {{{0, 0}, {10, arrL[10] + 56}}, 14, "Checksum error"},
      // Data words beyond the words the form covers.
      {{{9, 4}, {10, arrL[10] - 1}}, 14, "Corrupt data"},
      // Other header values that the sum still covers are taken as they
      // stand.
      {{{9, 2}, {10, arrL[10] + 1}}, 14, nullptr},
      {{{5, 0}, {10, arrL[10] + 4}}, 14, nullptr},
      {{{5, 2}, {10, arrL[10] + 2}}, 14, nullptr},
      {{{4, 25}, {10, arrL[10] - 5}}, 14, nullptr},
      {{{4, 24}, {10, arrL[10] - 4}}, 14, nullptr},
      // A byte length between whole words covers the whole words below it.
      {{{0, 58}, {10, arrL[10] - 2}}, 14, nullptr},
  };
  for (const Case& c : casesL) {
    std::vector<uint32> badL = arrL;
    for (const auto& [indexL, valueL] : c.changes) badL[indexL] = valueL;
    vqc_Cue freshL;
    const std::string textL =
        tarselThrownText<ert_Error>([&] { freshL.importArr(badL.data(), c.size); });
    EXPECT_EQ(textL, c.error ? std::string(kImportError) + c.error : "(nothing thrown)") << c.error;
  }

  // Covered words after the data are read past and counted.
  std::vector<uint32> longL = arrL;
  longL.push_back(5);
  longL[0] += 4;
  // The new word adds 5 to the sum and the longer byte length 4, so the check word gives up 9.
  longL[10] -= 9;
  vqc_Cue longReadL;
  EXPECT_EQ(longReadL.importArr(longL.data(), static_cast<int32>(longL.size())), 15);
  EXPECT_TRUE(longReadL.dataE == cueL.dataE);

  // The code of a cue that never held values comes back as such.
  const vqc_Cue emptyL;
  const std::vector<uint32> emptyArrL = cueTestExport(emptyL);
  // Starts as a filled code, so the zeros below show that the import replaces old fields and
  // empties the data words.
  vqc_Cue emptyReadL = cueL;
  EXPECT_EQ(emptyReadL.importArr(emptyArrL.data(), static_cast<int32>(emptyArrL.size())), 11);
  EXPECT_EQ(emptyReadL.sizeE, 0);
  EXPECT_EQ(emptyReadL.bitsE, 0);
  EXPECT_EQ(emptyReadL.packSizeE, 0);
  EXPECT_EQ(emptyReadL.dataE.sizeE, 0);
}

TEST(VqcCueTest, ExportNeedsItsWholeSize) {
  const vqc_Cue cueL = cueTestCode(20);
  // One word more than the export needs. Its filler must survive, which shows that nothing is
  // written past word 13.
  std::vector<uint32> arrL(15, 0xAAAAAAAAu);
  EXPECT_EQ(cueL.exportArr(arrL.data(), 14), 14);
  EXPECT_EQ(arrL[14], 0xAAAAAAAAu);
  std::vector<uint32> shortL(13, 0xAAAAAAAAu);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { cueL.exportArr(shortL.data(), 13); }),
            "ert_Error int32 vqc_Cue::exportArr( uint32* arrA, int32 arrSizeA ) const:\ninsufficient "
            "external cue-memory allocated\n56 bytes required\n52 bytes allocated\n");
  // The filler is still there because the size is checked before the memory is cleared.
  EXPECT_EQ(shortL[0], 0xAAAAAAAAu);
}

TEST(VqcCueTest, StoredFormsRoundTrip) {
  vqc_Quantizer quantizerL;
  quantizerL.qtmExpE = 2;
  quantizerL.idxArrE = tarselArrayOf<ebs_IntArr>({1, 0});
  quantizerL.thrArrE = tarselArrayOf<ebs_FloatArr>({-1.0f, 0.0f, 1.0f, -0.5f, 0.25f, 2.0f});
  quantizerL.vecMapE.assign(vqc_ScaleVecMap());
  const vqc_Cue cueL = cueTestCode(20);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string cueBytesL = tarselObjectBytes(cueL, typeL);
    const vqc_Cue cueReadL = tarselValueRead<vqc_Cue>(cueBytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(cueReadL, typeL), cueBytesL);
    // The export form covers the seven fields, so equal arrays mean that none was lost in the
    // stream.
    EXPECT_EQ(cueTestExport(cueReadL), cueTestExport(cueL));
    const std::string qBytesL = tarselObjectBytes(quantizerL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vqc_Quantizer>(qBytesL, typeL), typeL), qBytesL);
  }
  const std::string textL = tarselObjectBytes(cueL, esm_IO_ASCII);
  EXPECT_NE(textL.find("vqc_Cue 1.00\n"), std::string::npos) << textL;
  // This is the stamp 0x12345678 written as a decimal number.
  EXPECT_NE(textL.find("\nimage stamp = 305419896\n"), std::string::npos) << textL;
  EXPECT_NE(tarselObjectBytes(quantizerL, esm_IO_ASCII).find("\nqtm exp = 2\n"), std::string::npos);
  // A stored code is read as it stands, also one whose words cannot hold
  // its values; its export carries the same words.
  vqc_Cue badL = cueL;
  // At 8 values to a word, 25 values would need four words, but the code still has three.
  badL.sizeE = 25;
  const vqc_Cue badReadL = tarselValueRead<vqc_Cue>(tarselObjectBytes(badL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_EQ(badReadL.sizeE, 25);
  EXPECT_EQ(cueTestExport(badReadL), cueTestExport(badL));
}
