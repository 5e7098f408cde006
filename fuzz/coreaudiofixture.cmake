vesk_fuzzer(NAME coreaudiofixture DEPS vesk_platform)
