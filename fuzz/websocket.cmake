vesk_fuzzer(NAME websocket DEPS vesk_vernostin)
