// Start-up of the whole face-analysis library: qsd_init, and the factory,
// the run-once initialiser and the registration step of each class library
// that does not yet have its own beside its classes. Including this header
// also declares those of the libraries that do (ebs, vbs, ets, egr, eim, ege, egp,
// evc, egc, enn, est, erf, vbf, vde, vfs, vlf, epi, vpf,
// vcf, vfr, vcl, vop, vqc, vpt, vfv, vcs, vgc, vtr, vfh).
#ifndef TARSEL_TOOLKIT_QSD_STARTUP_H_
#define TARSEL_TOOLKIT_QSD_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_startup.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_startup.h"
#include "tarsel_legacy/modules/bitfeature/vbf_startup.h"
#include "tarsel_legacy/modules/classifier/vcl_startup.h"
#include "tarsel_legacy/modules/cascadefeature/erf_startup.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"
#include "tarsel_legacy/modules/featurespace/vfs_startup.h"
#include "tarsel_legacy/modules/facefinder/vfr_startup.h"
#include "tarsel_legacy/modules/gender/vgc_startup.h"
#include "tarsel_legacy/modules/facefinder/vlf_startup.h"
#include "tarsel_legacy/modules/processing/epi_startup.h"
#include "tarsel_legacy/modules/scanfeature/vpf_startup.h"
#include "tarsel_legacy/modules/precision/vcf_startup.h"
#include "tarsel_legacy/modules/search/vcs_startup.h"
#include "tarsel_legacy/modules/tracker/vtr_startup.h"
#include "tarsel_legacy/modules/vectorop/vop_startup.h"
#include "tarsel_legacy/modules/quantcode/vqc_startup.h"
#include "tarsel_legacy/modules/pretemplate/vpt_startup.h"
#include "tarsel_legacy/modules/facevector/vfv_startup.h"
#include "tarsel_legacy/modules/facecode/vfh_startup.h"

void vlf_init();
// The colour detector library brings up the detector library first.
void vcf_init();
// After vfr.
void vfv_init();

// Brings up the whole library once: the initialisers of vbs, vfr, vfh, vpf,
// vqc, vgc, vlf, vcs, vcf, vfv and vtr, in this order.
void qsd_init();

#endif  // TARSEL_TOOLKIT_QSD_STARTUP_H_
