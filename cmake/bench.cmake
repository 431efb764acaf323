# Benchmarks: bench/<name>.cpp becomes bench_<name>, a Google Benchmark program
# (or one that prints its own figures). They are built, never run by the tests.
file(GLOB COBALITE_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
# The bare window benchmark measures a program that links only the window libraries (and the
# client's context code).
list(REMOVE_ITEM COBALITE_BENCH_SOURCES ${CMAKE_SOURCE_DIR}/bench/window_open.cpp)
add_executable(bench_window_open ${CMAKE_SOURCE_DIR}/bench/window_open.cpp ${CMAKE_SOURCE_DIR}/src/app/gl_context.cpp)
target_include_directories(bench_window_open PRIVATE ${CMAKE_BINARY_DIR}/include/app)
target_link_libraries(bench_window_open PRIVATE PkgConfig::GLFW PkgConfig::GLEW OpenGL::GL X11::X11)
foreach(src ${COBALITE_BENCH_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(bench_${name} ${src})
  target_link_libraries(bench_${name} PRIVATE cobalite)
  if(TARGET benchmark::benchmark)
    target_link_libraries(bench_${name} PRIVATE benchmark::benchmark)
  endif()
  target_compile_definitions(bench_${name} PRIVATE
    COBALITE_GAME_DIR="${COBALITE_GAME_DIR}"
    COBALITE_MAPS_DIR="${COBALITE_MAPS_DIR}")
  add_dependencies(bench_${name} game)
endforeach()
# The session benchmark starts the programs and finds their windows as the tests do.
target_include_directories(bench_session PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The inflate benchmark deflates its bomb piece by piece with zlib.
target_link_libraries(bench_map_inflate PRIVATE ZLIB::ZLIB)
# The soak benchmark embeds the stand-in server and starts the client program as the tests do.
target_include_directories(bench_soak PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_soak PRIVATE cobalite_server)
# The lossy-link benchmark plays through the relay against the embedded stand-in server.
target_link_libraries(bench_lossy_link PRIVATE cobalite_server cobalite_relay)
# The packet-flood benchmark floods the client from the embedded stand-in server.
target_link_libraries(bench_packet_flood PRIVATE cobalite_server)
# The frame-cap benchmark embeds the stand-in server and starts the client program as the tests do.
target_include_directories(bench_frame_cap PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_frame_cap PRIVATE cobalite_server)
# The long-frame benchmark embeds the stand-in server and starts the client program as the tests do.
target_include_directories(bench_hitches PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_hitches PRIVATE cobalite_server)
