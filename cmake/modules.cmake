# Subsystem libraries. Each folder src/<name> is the static library cobalite_<name>,
# built from its .cpp files. Its headers are reachable as "<name>/<header>.h" only
# through the include root build/include/<name>, which a target gets by linking the
# library, so a module can include exactly the modules it declares (and theirs).
# An include against the layering does not build.
function(cobalite_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(cobalite_${name} STATIC ${sources})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  target_include_directories(cobalite_${name} PUBLIC ${root})
  set(deps)
  foreach(dep ${ARG_DEPS})
    list(APPEND deps cobalite_${dep})
  endforeach()
  target_link_libraries(cobalite_${name} PUBLIC ${deps} ${ARG_LIBS})
endfunction()
