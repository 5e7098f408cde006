vesk_fuzzer(NAME pwframe DEPS vesk_platform)
