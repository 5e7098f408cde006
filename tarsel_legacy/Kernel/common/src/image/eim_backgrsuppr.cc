/*
 * Supplies the defaults that background suppressors inherit: the class record, an assignment that
 * ignores its argument, and a tone factor setter and getter that throw unless an implementation
 * overrides them.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_backgrsuppr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& eim_BackgrSuppr::staticClassId() { return eim_classIdArr[0x03]; }

ebs_Object& eim_BackgrSuppr::operator=(const ebs_Object&) { return *this; }

void eim_BackgrSuppr::toneDecFactor(double) {
  throw ert_NotImplementedError("void eim_BackgrSuppr::toneDecFactor( double ): not implemented");
}

double eim_BackgrSuppr::toneDecFactor() const {
  throw ert_NotImplementedError("double eim_BackgrSuppr::toneDecFactor(): not implemented");
}
