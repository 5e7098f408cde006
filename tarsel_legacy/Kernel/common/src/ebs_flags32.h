// A word of 32 flags, bit 0 the lowest.
#ifndef TARSEL_COMMON_EBS_FLAGS32_H_
#define TARSEL_COMMON_EBS_FLAGS32_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class ebs_Flags32 {
 public:
  constexpr ebs_Flags32(uint32 valueA = 0) : valueE(valueA) {}

  // The bit number is taken modulo 32.
  void setBit(int32 bitA, bool onA) {
    set(uint32{1} << (static_cast<uint32>(bitA) & 31u), onA);
  }
  void set(uint32 maskA, bool onA) { valueE = onA ? valueE | maskA : valueE & ~maskA; }
  ebs_Flags32 operator&(const ebs_Flags32& flagsA) const { return valueE & flagsA.valueE; }
  ebs_Flags32 operator&(uint32 maskA) const { return valueE & maskA; }
  ebs_Flags32 operator|(const ebs_Flags32& flagsA) const { return valueE | flagsA.valueE; }
  // Whether any flag of the mask is set.
  bool any(uint32 maskA) const { return (valueE & maskA) != 0; }
  ebs_Flags32 operator~() const { return ~valueE; }
  uint32 value() const { return valueE; }

  // Text "0X<hex>"; binary four bytes.
  esm_OutStream& write(esm_OutStream& outA) const {
    outA.writeHex(valueE);
    return outA;
  }
  // Decimal or "0x"/"0X" hexadecimal text; binary four bytes.
  esm_InStream& read(esm_InStream& inA) {
    inA.read(valueE);
    return inA;
  }

  uint32 valueE;
};

#endif  // TARSEL_COMMON_EBS_FLAGS32_H_
