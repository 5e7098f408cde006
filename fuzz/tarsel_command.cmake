vesk_fuzzer(NAME tarsel_command DEPS tarsel_common)
