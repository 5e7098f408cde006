vesk_fuzzer(NAME kit_rtp_packet DEPS dez_session vesk_platform)
