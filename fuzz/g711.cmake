vesk_fuzzer(NAME g711 DEPS morva_g711)
