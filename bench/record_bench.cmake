set(BENCH_LIBS ondrel_record nlohmann_json::nlohmann_json)
