vesk_fuzzer(NAME celt DEPS morva_celt)
