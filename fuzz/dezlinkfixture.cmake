vesk_fuzzer(NAME dezlinkfixture DEPS vesk_platform)
