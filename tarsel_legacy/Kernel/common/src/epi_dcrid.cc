/*
 * Translates element ids from the old numbering to the current one through a fixed table, and
 * applies that to whole object sets. Names and conversions share one lookup, so an id missing from
 * the table fails in both. Convert a set before removing its temporary entries: the removal test
 * fits current ids, and an old id such as 0x400 would count as temporary.
 */
#include "tarsel_legacy/Kernel/common/src/epi_dcrid.h"

#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

struct OldDcrId {
  uint32 old;
  const char* name;
  uint32 current;  // 0: none
};

// Ids with current 0 still have a name but cannot be converted. 0x100 and 0x101 share 0xB001, so a
// current id does not always lead back to a single old one.
constexpr OldDcrId oldDcrIdsE[] = {
    {0x0, "epi_OLD_UNUSED", 0xB000},
    {0x100, "epi_OLD_MAIN_IMAGE", 0xB001},
    {0x101, "epi_OLD_MAIN_BYTE_IMAGE", 0xB001},
    {0x102, "epi_OLD_BEGIN_REGULAR_IO_DATA", 0},
    {0x105, "epi_OLD_MAIN_ROI_MAP", 0xB004},
    {0x106, "epi_OLD_AUDIO_BUFFER", 0xB00D},
    {0x400, "epi_OLD_MAIN_SPATIAL_GRAPH", 0xB005},
    {0x402, "epi_OLD_MAIN_PLAIN_GRAPH", 0xB006},
    {0xB00, "epi_OLD_MAIN_IMAGE_INFO", 0xB003},
    {0x1A02, "epi_OLD_MAIN_POI_CLUSTER", 0xB007},
    {0x1A0A, "epi_OLD_USER_DATA", 0xB008},
    {0x1A0B, "epi_OLD_USER1", 0xB009},
    {0x1A0C, "epi_OLD_USER2", 0xB00A},
    {0x1A0D, "epi_OLD_USER3", 0xB00B},
    {0x1A0E, "epi_OLD_MAIN_CUE", 0xB00C},
    {0x1A0F, "epi_OLD_END_REGULAR_IO_DATA", 0},
    {0x1A10, "epi_OLD_MAIN_LEFT_BYTE_IMAGE", 0},
    {0x1A11, "epi_OLD_MAIN_RIGHT_BYTE_IMAGE", 0},
    {0x1A12, "epi_OLD_TEMP_IMAGE", 0xB201},
    {0x1A13, "epi_OLD_ALPHA_MASK", 0xB202},
    {0x1A14, "epi_OLD_SEGM_IMAGE", 0xB203},
    {0x1A15, "epi_OLD_TEMP_IMAGE_INFO", 0xB204},
    {0x1A16, "epi_OLD_IMAGE_TRAFO_OBJ_LIST", 0xB205},
    {0x1A17, "epi_OLD_IMAGE_TRAFO_DCR_OBJ_LIST", 0xB206},
    {0x1A18, "epi_OLD_SPATIAL_GRAPH_OBJ_LIST", 0xB207},
    {0x1A19, "epi_OLD_TEMP_SPATIAL_GRAPH", 0xB208},
    {0x1A1A, "epi_OLD_AUX1_PLAIN_GRAPH", 0xB209},
    {0x1A1B, "epi_OLD_AUX2_PLAIN_GRAPH", 0xB20A},
    {0x1A1C, "epi_OLD_AUX1_SPATIAL_GRAPH", 0xB20B},
    {0x1A1D, "epi_OLD_AUX2_SPATIAL_GRAPH", 0xB20C},
    {0x1A1E, "epi_OLD_MAIN_JET_ARR", 0xB20D},
    {0x1A1F, "epi_OLD_MAIN_COM_RESULT", 0xB20E},
    {0x1A20, "epi_OLD_MODALITY_LIST", 0xB20F},
    {0x1A21, "epi_OLD_MAIN_ROI", 0xB210},
    {0x1A22, "epi_OLD_TEMP_POI_CLUSTER", 0xB211},
    {0x1A23, "epi_OLD_MAIN_CONF_ARR", 0xB212},
    {0x1A24, "epi_OLD_TEMP_CONF_ARR", 0xB213},
    {0x1A25, "epi_OLD_MAIN_SIZE_ARR", 0xB214},
    {0x1A26, "epi_OLD_TEMP_SIZE_ARR", 0xB215},
    {0x1A27, "epi_OLD_MAIN_IMAGE_TRAFO_DCR", 0xB216},
    {0x1A28, "epi_OLD_TEMP_ALT", 0xB217},
};

const OldDcrId* oldDcrIdEntry(epi_OldDCRID idA) {
  for (const OldDcrId& entryL : oldDcrIdsE) {
    if (entryL.old == idA) return &entryL;
  }
  return nullptr;
}

}  // namespace

const char* epi_name(epi_OldDCRID idA) {
  const OldDcrId* entryL = oldDcrIdEntry(idA);
  if (entryL == nullptr) {
    throw ert_Error("const char* epi_name( epi_OldDCRID oldDcrIdA ): unhandled type value '%lu'",
                    static_cast<unsigned long>(idA));
  }
  return entryL->name;
}

epi_DCRID epi_dcrId(epi_OldDCRID idA) {
  // epi_name throws for an id outside the table, so the entry looked up next is not null.
  const char* nameL = epi_name(idA);
  const OldDcrId* entryL = oldDcrIdEntry(idA);
  if (entryL->current == 0) {
    throw ert_Error(
        "epi_DCRID epi_dcrId( epi_OldDCRID idA ): cannot convert old dcr id value '%i' '%s'",
        static_cast<int32>(idA), nameL);
  }
  return static_cast<epi_DCRID>(entryL->current);
}

void epi_convertDcrIds(ebs_ObjectSet& setA) {
  ebs_ObjectSet oldL;
  oldL = setA;
  // Every new id first, so that a failing id leaves the set as it was.
  ert_TmplArr<epi_DCRID> newIdsL;
  newIdsL.size(oldL.size());
  for (int32 i = 0; i < oldL.size(); ++i) {
    newIdsL.dataE[i] = epi_dcrId(static_cast<epi_OldDCRID>(oldL.idAt(i)));
  }
  // oldL still holds the object pointers, so they can be put back under the new ids after the set
  // is emptied.
  setA.free();
  for (int32 i = 0; i < oldL.size(); ++i) {
    setA.element(static_cast<int32>(newIdsL.dataE[i])).ptrE = oldL.at(i).ptrE;
  }
}

void epi_removeTemporary(ebs_ObjectSet& setA) {
  // Going from the end keeps the indices still to be visited valid when an entry is removed.
  for (int32 i = setA.size() - 1; i >= 0; --i) {
    int32 idL = setA.idAt(i);
    // 0xB201 has the low bits 0x201 and goes; 0xB00D has 0x00D and stays.
    if ((static_cast<uint32>(idL) & 0xFFF) > 0x200) setA.removeId(idL);
  }
}
