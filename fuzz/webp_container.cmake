vesk_fuzzer(NAME webp_container DEPS webpdec)
