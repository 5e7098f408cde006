vesk_fuzzer(NAME rtp_receiver DEPS morva_rtp_rtcp)
