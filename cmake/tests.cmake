# One GoogleTest binary per folder under tests/ (test_<folder>), from all of its
# .cpp files. A folder with its own CMakeLists.txt builds its targets itself and
# may use cobalite_add_test_binary. A test binary links the library of the layer it
# tests (LAYER, default the whole client), so a lower layer's tests build without
# the layers above.
function(cobalite_add_test_binary name)
  cmake_parse_arguments(ARG "" "LAYER" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LAYER)
    set(ARG_LAYER cobalite)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LAYER} ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    COBALITE_GAME_DIR="${COBALITE_GAME_DIR}"
    COBALITE_MAPS_DIR="${COBALITE_MAPS_DIR}"
    COBALITE_FIXTURES_DIR="${COBALITE_FIXTURES_DIR}"
    COBALITE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    COBALITE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(${name} game)
  # Each test carries its binary's name as a label, so a run can pick binaries (ctest -L).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS ${name})
endfunction()

# tests/ mirrors the source tree (src/, tools/, cmake/); a subfolder is a binary of its own where
# its tests need other libraries or must run alone.
function(cobalite_add_test_folder dir)
  get_filename_component(sub ${dir} NAME)
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/tests/${ARGV1}${sub})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(sources)
      set(layer cobalite)
      if(TARGET cobalite_${sub})
        set(layer cobalite_${sub})
      endif()
      cobalite_add_test_binary(test_${sub} SOURCES ${sources} LAYER ${layer})
    endif()
  endif()
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child})
      cobalite_add_test_folder(${child} ${ARGV1}${sub}/)
    endif()
  endforeach()
endfunction()

file(GLOB COBALITE_TEST_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir ${COBALITE_TEST_DIRS})
  if(IS_DIRECTORY ${dir})
    cobalite_add_test_folder(${dir})
  endif()
endforeach()

# The README's controls table is the key-binding table (tools/readme).
add_test(NAME Readme.ControlsTableIsTheKeyBindingTable
  COMMAND cobalite_readme_controls --check ${CMAKE_SOURCE_DIR}/README.md)
