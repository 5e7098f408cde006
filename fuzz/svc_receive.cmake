vesk_fuzzer(NAME svc_receive DEPS dez_svc dez_session vesk_platform)
