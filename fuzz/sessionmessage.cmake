vesk_fuzzer(NAME sessionmessage DEPS vesk_vernostin)
