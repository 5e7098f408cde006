// The platform layer as one shared library, the stand-in for the system
// libraries every module of a process shares: a browser and the plugins it
// loads must see one window-message system (one queue per thread, one class
// and window table), as they would on the system the plugins were written
// for. The code is all in the platform library; this file only gives the
// shared library a translation unit of its own.
namespace platform {
namespace {
[[maybe_unused]] const char kModuleName[] = "vesk_platform_os";
}  // namespace
}  // namespace platform
