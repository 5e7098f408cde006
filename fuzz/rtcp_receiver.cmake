vesk_fuzzer(NAME rtcp_receiver DEPS morva_rtp_rtcp)
