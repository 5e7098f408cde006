vesk_fuzzer(NAME rtp_rtcp_packet DEPS morva_rtp_rtcp)
