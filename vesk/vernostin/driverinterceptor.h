// Keeps video-capture components from being created inside the browser
// process while a plugin is loaded there: the helper process owns the
// camera. A class object of our own (DummyClassObject) is registered for
// their class ids, so in-process creation of them fails quietly.
//
// This header stays free of the COM declarations so that code using the
// window layer can include it (the two declare error constants of the same
// names).
#ifndef VESK_VERNOSTIN_DRIVERINTERCEPTOR_H_
#define VESK_VERNOSTIN_DRIVERINTERCEPTOR_H_

#include <cstddef>
#include <string>

namespace ostin {

// Registers the dummy class object for every entry of the intercept table
// that applies to this process. Only the first call does anything; later
// calls return true until RemoveDriverIntercepts. False when a registration
// failed (that class stays usable).
bool InstallDriverIntercepts();
// Revokes the registrations and frees the dummy object; nothing when not
// installed. False when a revocation failed.
bool RemoveDriverIntercepts();
bool DriverInterceptsInstalled();

// The intercept table: its size, and the class id of entry |index| in the
// registry's "{...}" form ("" past the end).
size_t DriverInterceptCount();
std::string DriverInterceptClassId(size_t index);

}  // namespace ostin

#endif  // VESK_VERNOSTIN_DRIVERINTERCEPTOR_H_
