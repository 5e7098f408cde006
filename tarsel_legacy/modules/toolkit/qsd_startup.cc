/*
 * Brings up the libraries each one needs before registering it, with run-once guards so that
 * overlapping calls, such as vfr_init from qsd_init and vfv_init, register nothing twice.
 */
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

void vlf_init() {
  EBS_RUN_ONCE();
  vde_init();
  vcl_init();
  vop_init();
  vlf_register();
}

void vcf_init() {
  EBS_RUN_ONCE();
  vde_init();
  vcf_register();
}

void vfv_init() {
  EBS_RUN_ONCE();
  vfr_init();
  vfv_register();
}

void qsd_init() {
  EBS_RUN_ONCE();
  vbs_init();
  vfr_init();
  vfh_init();
  vpf_init();
  vqc_init();
  vgc_init();
  vlf_init();
  vcs_init();
  vcf_init();
  vfv_init();
  vtr_init();
}
