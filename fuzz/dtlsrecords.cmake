vesk_fuzzer(NAME dtlsrecords DEPS vesk_p2p_base)
