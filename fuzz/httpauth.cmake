vesk_fuzzer(NAME httpauth DEPS vesk_base)
