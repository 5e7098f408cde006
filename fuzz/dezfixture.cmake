vesk_fuzzer(NAME dezfixture DEPS vesk_platform)
