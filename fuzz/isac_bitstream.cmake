vesk_fuzzer(NAME isac_bitstream DEPS morva_isac)
