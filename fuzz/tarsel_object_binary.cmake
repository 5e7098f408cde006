vesk_fuzzer(NAME tarsel_object_binary DEPS tarsel_common)
