vesk_fuzzer(NAME http DEPS vesk_base)
