vesk_fuzzer(NAME tarsel_fstream DEPS tarsel_common)
