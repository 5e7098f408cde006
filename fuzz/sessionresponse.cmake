vesk_fuzzer(NAME sessionresponse DEPS vesk_p2p_client)
