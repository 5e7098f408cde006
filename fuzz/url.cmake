vesk_fuzzer(NAME url DEPS vesk_base)
