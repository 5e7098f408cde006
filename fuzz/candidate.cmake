vesk_fuzzer(NAME candidate DEPS vesk_vernostin)
