vesk_fuzzer(NAME wavefixture DEPS vesk_platform)
