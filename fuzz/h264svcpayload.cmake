vesk_fuzzer(NAME h264svcpayload DEPS vesk_platform)
