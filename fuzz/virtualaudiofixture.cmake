vesk_fuzzer(NAME virtualaudiofixture DEPS vesk_platform)
