vesk_fuzzer(NAME ilbc DEPS morva_ilbc)
