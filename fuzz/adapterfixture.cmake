vesk_fuzzer(NAME adapterfixture DEPS vesk_platform)
