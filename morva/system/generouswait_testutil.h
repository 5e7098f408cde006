#ifndef MORVA_SYSTEM_GENEROUSWAIT_TESTUTIL_H_
#define MORVA_SYSTEM_GENEROUSWAIT_TESTUTIL_H_

namespace morva {

// A wait long enough never to run out on a loaded machine; the tests' waits
// end as soon as what they wait for happens.
inline constexpr unsigned long kGenerousMs = 10000;

}  // namespace morva

#endif  // MORVA_SYSTEM_GENEROUSWAIT_TESTUTIL_H_
