vesk_fuzzer(NAME udp_address DEPS morva_udp_transport)
