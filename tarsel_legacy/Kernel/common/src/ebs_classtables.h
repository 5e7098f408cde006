// The static class tables of the 29 libraries, and the branch and library
// slot records of the registry. All are constant-initialised, so they exist
// before any static constructor runs.
#ifndef TARSEL_COMMON_EBS_CLASSTABLES_H_
#define TARSEL_COMMON_EBS_CLASSTABLES_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// Gives each library three things: its number, the length of its class table and the table itself,
// which is defined elsewhere. A class id packs the library number above the low 12 bits and the
// class's table index into those bits, so row 13 of vtr (0x429) has id 0x42900D. Reordering rows
// or inserting one before the end therefore changes the ids of the rows that move. The numbers
// fall into two ranges, from 0x000 and from 0x400, and the slot arrays at the end have one array
// for each range.
inline constexpr ebs_LibType ebs_libType = 0x000;
inline constexpr int32 ebs_classCount = 39;
// The bound is part of the array's type, so the definition must have the same length. The count
// has to stand before the array that uses it.
extern ebs_ClassId ebs_classIdArr[ebs_classCount];
inline constexpr ebs_LibType ets_libType = 0x001;
inline constexpr int32 ets_classCount = 50;
extern ebs_ClassId ets_classIdArr[ets_classCount];
inline constexpr ebs_LibType egr_libType = 0x002;
inline constexpr int32 egr_classCount = 10;
extern ebs_ClassId egr_classIdArr[egr_classCount];
inline constexpr ebs_LibType ege_libType = 0x003;
inline constexpr int32 ege_classCount = 15;
extern ebs_ClassId ege_classIdArr[ege_classCount];
inline constexpr ebs_LibType eim_libType = 0x004;
inline constexpr int32 eim_classCount = 31;
extern ebs_ClassId eim_classIdArr[eim_classCount];
// Library numbers have gaps: 0x005 and 0x006 are not assigned here. A library's number can't be
// worked out from its position in this list.
inline constexpr ebs_LibType egp_libType = 0x007;
inline constexpr int32 egp_classCount = 23;
extern ebs_ClassId egp_classIdArr[egp_classCount];
inline constexpr ebs_LibType epi_libType = 0x00B;
inline constexpr int32 epi_classCount = 38;
extern ebs_ClassId epi_classIdArr[epi_classCount];
inline constexpr ebs_LibType est_libType = 0x00C;
inline constexpr int32 est_classCount = 20;
extern ebs_ClassId est_classIdArr[est_classCount];
inline constexpr ebs_LibType enn_libType = 0x00D;
inline constexpr int32 enn_classCount = 14;
extern ebs_ClassId enn_classIdArr[enn_classCount];
inline constexpr ebs_LibType evc_libType = 0x015;
inline constexpr int32 evc_classCount = 27;
extern ebs_ClassId evc_classIdArr[evc_classCount];
inline constexpr ebs_LibType egc_libType = 0x016;
inline constexpr int32 egc_classCount = 35;
extern ebs_ClassId egc_classIdArr[egc_classCount];
inline constexpr ebs_LibType erf_libType = 0x01F;
inline constexpr int32 erf_classCount = 14;
extern ebs_ClassId erf_classIdArr[erf_classCount];
// The second range starts here, with bit 0x400 set. A count of 1 is the smallest in use: the vbs
// table holds just its vbs_NoClass row at index 0, and the other counts of the tested libraries
// include such a row too.
inline constexpr ebs_LibType vbs_libType = 0x400;
inline constexpr int32 vbs_classCount = 1;
extern ebs_ClassId vbs_classIdArr[vbs_classCount];
inline constexpr ebs_LibType vfr_libType = 0x401;
inline constexpr int32 vfr_classCount = 57;
extern ebs_ClassId vfr_classIdArr[vfr_classCount];
inline constexpr ebs_LibType vfs_libType = 0x413;
inline constexpr int32 vfs_classCount = 27;
extern ebs_ClassId vfs_classIdArr[vfs_classCount];
inline constexpr ebs_LibType vfh_libType = 0x415;
inline constexpr int32 vfh_classCount = 31;
extern ebs_ClassId vfh_classIdArr[vfh_classCount];
inline constexpr ebs_LibType vbf_libType = 0x416;
inline constexpr int32 vbf_classCount = 40;
extern ebs_ClassId vbf_classIdArr[vbf_classCount];
inline constexpr ebs_LibType vpf_libType = 0x41C;
inline constexpr int32 vpf_classCount = 23;
extern ebs_ClassId vpf_classIdArr[vpf_classCount];
inline constexpr ebs_LibType vde_libType = 0x41F;
inline constexpr int32 vde_classCount = 20;
extern ebs_ClassId vde_classIdArr[vde_classCount];
inline constexpr ebs_LibType vqc_libType = 0x423;
inline constexpr int32 vqc_classCount = 15;
extern ebs_ClassId vqc_classIdArr[vqc_classCount];
inline constexpr ebs_LibType vgc_libType = 0x424;
inline constexpr int32 vgc_classCount = 6;
extern ebs_ClassId vgc_classIdArr[vgc_classCount];
inline constexpr ebs_LibType vlf_libType = 0x425;
inline constexpr int32 vlf_classCount = 26;
extern ebs_ClassId vlf_classIdArr[vlf_classCount];
inline constexpr ebs_LibType vcs_libType = 0x426;
inline constexpr int32 vcs_classCount = 3;
extern ebs_ClassId vcs_classIdArr[vcs_classCount];
inline constexpr ebs_LibType vcf_libType = 0x427;
inline constexpr int32 vcf_classCount = 18;
extern ebs_ClassId vcf_classIdArr[vcf_classCount];
inline constexpr ebs_LibType vfv_libType = 0x428;
inline constexpr int32 vfv_classCount = 11;
extern ebs_ClassId vfv_classIdArr[vfv_classCount];
inline constexpr ebs_LibType vtr_libType = 0x429;
inline constexpr int32 vtr_classCount = 16;
extern ebs_ClassId vtr_classIdArr[vtr_classCount];
inline constexpr ebs_LibType vcl_libType = 0x42A;
inline constexpr int32 vcl_classCount = 7;
extern ebs_ClassId vcl_classIdArr[vcl_classCount];
inline constexpr ebs_LibType vpt_libType = 0x42B;
inline constexpr int32 vpt_classCount = 7;
extern ebs_ClassId vpt_classIdArr[vpt_classCount];
inline constexpr ebs_LibType vop_libType = 0x42C;
inline constexpr int32 vop_classCount = 16;
extern ebs_ClassId vop_classIdArr[vop_classCount];
// Each slot count is one more than the highest library number in its range: 0x01F + 1 = 32, and
// 0x42C - 0x400 + 1 = 45. The ranges name 12 and 17 libraries, so there are more slots than
// libraries. A library numbered above either end needs a larger count.
inline constexpr int32 ebs_branch0SlotCount = 32;
inline constexpr int32 ebs_branch1SlotCount = 45;
// Unlike the table lengths, ebs_branchCount comes from ebs_classid.h.
extern ebs_BranchId ebs_branchIdArr[ebs_branchCount];
extern ebs_LibId ebs_branch0LibIdArr[ebs_branch0SlotCount];
extern ebs_LibId ebs_branch1LibIdArr[ebs_branch1SlotCount];

#endif  // TARSEL_COMMON_EBS_CLASSTABLES_H_
