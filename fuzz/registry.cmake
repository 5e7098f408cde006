vesk_fuzzer(NAME registry DEPS vesk_platform)
