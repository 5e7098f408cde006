vesk_fuzzer(NAME jid DEPS vesk_vernostin)
