vesk_fuzzer(NAME tarsel_object_text DEPS tarsel_toolkit)
