vesk_fuzzer(NAME stun DEPS vesk_p2p_base)
