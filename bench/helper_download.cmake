# The helper's download benchmark starts its own bus and the test helper serving one NVMe drive,
# both beside the benchmark program.
set(BENCH_LIBS ondrel_helper_client ondrel_emulator ondrel_core ondrel_utils ondrel_record)
add_executable(ondrel-bench-helper ${CMAKE_SOURCE_DIR}/tests/helper/server/main.cpp)
target_link_libraries(ondrel-bench-helper PRIVATE ondrel_helper_service ondrel_demo ondrel_emulator ondrel_core)
target_include_directories(ondrel-bench-helper PRIVATE ${CMAKE_SOURCE_DIR})
configure_file(${CMAKE_SOURCE_DIR}/tests/helper/test_bus.conf ${CMAKE_CURRENT_BINARY_DIR}/helper_bench_bus.conf
               COPYONLY)
cmake_language(DEFER CALL add_dependencies bench_helper_download ondrel-bench-helper)
