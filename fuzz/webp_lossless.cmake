vesk_fuzzer(NAME webp_lossless DEPS webpdec)
