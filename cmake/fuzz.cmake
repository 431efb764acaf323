# Fuzz targets: fuzz/<name>.cpp defines LLVMFuzzerTestOneInput. Every target is
# built as fuzz_<name>_replay, which feeds each file of fuzz/corpus/<name>/ once
# (a regression test run by ctest); with COBALITE_FUZZ and clang it is also built
# as the libFuzzer binary fuzz_<name>.
file(GLOB COBALITE_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
list(FILTER COBALITE_FUZZ_SOURCES EXCLUDE REGEX "replay_main\\.cpp$")
foreach(src ${COBALITE_FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(fuzz_${name}_replay ${src} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_link_libraries(fuzz_${name}_replay PRIVATE cobalite)
  target_compile_definitions(fuzz_${name}_replay PRIVATE COBALITE_GAME_DIR="${COBALITE_GAME_DIR}")
  add_dependencies(fuzz_${name}_replay game)
  add_test(NAME fuzz_replay.${name}
    COMMAND fuzz_${name}_replay ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 600)
  if(COBALITE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(fuzz_${name} ${src})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE cobalite)
    target_compile_definitions(fuzz_${name} PRIVATE COBALITE_GAME_DIR="${COBALITE_GAME_DIR}")
    # The targets read the game folder's assets (fonts, models) as the replays do.
    add_dependencies(fuzz_${name} game)
  endif()
endforeach()
