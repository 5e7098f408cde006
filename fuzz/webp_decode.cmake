vesk_fuzzer(NAME webp_decode DEPS webpdec)
