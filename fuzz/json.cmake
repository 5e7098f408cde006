vesk_fuzzer(NAME json DEPS vesk_base)
