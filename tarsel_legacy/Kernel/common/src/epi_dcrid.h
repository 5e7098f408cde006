// Element ids of the data carriers: the conversion of the old numbering
// and the removal of temporary entries (low 12 bits above 0x200).
#ifndef TARSEL_COMMON_EPI_DCRID_H_
#define TARSEL_COMMON_EPI_DCRID_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

class ebs_ObjectSet;

// The carrier ids; their names and the parsers come with the carrier
// (tarsel_legacy/modules/processing/epi_types.h).
enum epi_DCRID : uint32;
// The ids of the old numbering.
enum epi_OldDCRID : uint32;


// The name of an old id; an unnamed one throws.
const char* epi_name(epi_OldDCRID idA);
// The current id of an old one; one without a current id throws.
epi_DCRID epi_dcrId(epi_OldDCRID idA);
// Every element under its converted id; the objects are shared.
void epi_convertDcrIds(ebs_ObjectSet& setA);
void epi_removeTemporary(ebs_ObjectSet& setA);

#endif  // TARSEL_COMMON_EPI_DCRID_H_
