vesk_fuzzer(NAME webp_alpha DEPS webpdec)
