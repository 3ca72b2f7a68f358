# ondrel-cli opens the archive in-process: the command line and what it links.
set(BENCH_LIBS ondrel_cli ondrel_demo ondrel_emulator ondrel_core ondrel_utils ondrel_record)
