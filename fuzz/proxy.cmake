vesk_fuzzer(NAME proxy DEPS vesk_base)
