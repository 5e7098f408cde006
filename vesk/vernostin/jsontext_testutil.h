// JSON values written as text in tests.
#ifndef VESK_VERNOSTIN_JSONTEXT_TESTUTIL_H_
#define VESK_VERNOSTIN_JSONTEXT_TESTUTIL_H_

#include "vesk/base/jsontext_testutil.h"

namespace ostin {
namespace testing_util {

using vesk_base::testing_util::J;

}  // namespace testing_util
}  // namespace ostin

#endif  // VESK_VERNOSTIN_JSONTEXT_TESTUTIL_H_
