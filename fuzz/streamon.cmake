vesk_fuzzer(NAME streamon DEPS vesk_vernostin)
