set(BENCH_LIBS ondrel_cli ondrel_demo ondrel_emulator ondrel_core ondrel_utils ondrel_record OpenSSL::Crypto)
