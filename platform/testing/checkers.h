// What a test may need to know of the checkers a build runs under, for the
// few tests that cannot apply to such a build (see README.md).
#ifndef PLATFORM_TESTING_CHECKERS_H_
#define PLATFORM_TESTING_CHECKERS_H_

// VESK_SIGNALS_HELD_IN_CALLS: the race checker's runtime holds a signal sent
// to a thread blocked in a system call until the call returns, so a test of
// a signal that captures such a thread cannot be shown in that build.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VESK_SIGNALS_HELD_IN_CALLS 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(VESK_SIGNALS_HELD_IN_CALLS)
#define VESK_SIGNALS_HELD_IN_CALLS 1
#endif

#endif  // PLATFORM_TESTING_CHECKERS_H_
