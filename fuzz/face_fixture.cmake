vesk_fuzzer(NAME face_fixture DEPS tarsel_toolkit)
