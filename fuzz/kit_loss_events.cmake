vesk_fuzzer(NAME kit_loss_events DEPS dez_session vesk_platform)
