vesk_fuzzer(NAME relaymessage DEPS vesk_p2p_base)
