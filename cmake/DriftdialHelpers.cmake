# Shared CMake helpers: test executables and compiled-in resources.

# driftdial_add_gtest(<name> SOURCES ... [LIBRARIES ...] [LABELS ...])
# One GoogleTest executable; each test case becomes a CTest test carrying LABELS
# (x11, dbus, keyring, avahi, gst) so the runner knows which daemons it needs.
function(driftdial_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main)
  # The checkout's paths go into a header of their own, not onto every compile line,
  # so a fresh clone elsewhere still finds the other test sources in the compiler cache.
  set(paths_dir "${CMAKE_CURRENT_BINARY_DIR}/${name}Paths")
  file(CONFIGURE OUTPUT "${paths_dir}/DriftdialTestPaths.hpp" CONTENT
"#pragma once
#define DRIFTDIAL_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\"
#define DRIFTDIAL_TEST_DATA_DIR \"${CMAKE_CURRENT_SOURCE_DIR}\"
")
  target_include_directories(${name} PRIVATE "${paths_dir}")
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
  if(ARG_LABELS)
    # A list does not survive gtest_discover_tests' PROPERTIES; label the discovered
    # tests from a script ctest runs after their list (<name>_TESTS) is known.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${script}"
      "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# driftdial_embed_file(<target> <file> <symbol>)
# Compiles <file> into <target> as `extern const std::string_view <symbol>`
# (namespace-free, null-terminated storage), rebuilt when the file changes.
function(driftdial_embed_file target file symbol)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${abs} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    DEPENDS "${abs}" "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# driftdial_add_library(<name> <source-dir> [STATIC])
# Every .cpp below <source-dir> except those in Testing/ folders (new files are
# picked up on the next build). A folder without sources yet gives an INTERFACE
# library so dependants still link.
function(driftdial_add_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/Testing/")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/..")
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/..")
  endif()
endfunction()

# The scope keyword for target_link_libraries on a library made above.
function(driftdial_link name)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# driftdial_glob_tests(<var> <dir>): every test source below <dir>.
macro(driftdial_glob_tests var dir)
  file(GLOB_RECURSE ${var} CONFIGURE_DEPENDS "${dir}/*.cpp")
endmacro()

# driftdial_add_test_support(<name> <source-dir> LIBRARIES ...)
# The test doubles and loopback servers of one package: every .cpp in a Testing/
# folder below <source-dir>, kept out of the production library. Only test,
# benchmark and tooling targets link it.
function(driftdial_add_test_support name dir)
  cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.hpp")
  list(FILTER sources INCLUDE REGEX "/Testing/")
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_LIBRARIES})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBRARIES})
  endif()
endfunction()
