vesk_fuzzer(NAME face_fixture DEPS vesk_facefixture)
