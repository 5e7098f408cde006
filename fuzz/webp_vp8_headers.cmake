vesk_fuzzer(NAME webp_vp8_headers DEPS webpdec)
