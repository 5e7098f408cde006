vesk_fuzzer(NAME dezh263payload DEPS dez_session)
