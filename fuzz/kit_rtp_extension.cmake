vesk_fuzzer(NAME kit_rtp_extension DEPS dez_session vesk_platform)
