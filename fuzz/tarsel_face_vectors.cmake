vesk_fuzzer(NAME tarsel_face_vectors DEPS tarsel_toolkit)
