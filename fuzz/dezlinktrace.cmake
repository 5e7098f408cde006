vesk_fuzzer(NAME dezlinktrace DEPS vesk_platform)
