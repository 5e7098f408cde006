vesk_fuzzer(NAME apm_wav DEPS)
