vesk_fuzzer(NAME rtp_rtcp_module DEPS morva_rtp_rtcp)
