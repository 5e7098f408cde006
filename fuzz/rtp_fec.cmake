vesk_fuzzer(NAME rtp_fec DEPS morva_rtp_rtcp)
