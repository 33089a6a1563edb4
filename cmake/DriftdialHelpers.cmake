# Shared CMake helpers: test executables and compiled-in resources.

# driftdial_add_gtest(<name> SOURCES ... [LIBRARIES ...] [LABELS ...] [X11_INPUT <regex>]
#                     [REALTIME <regex>])
# One GoogleTest executable; each test case becomes a CTest test carrying LABELS
# (x11, dbus, keyring, avahi, gst) so the runner knows which daemons it needs.
# Tests whose name matches X11_INPUT type real keys, click, or open popups that
# grab the keyboard and pointer of the one shared display: they never run at
# the same time as one another (a grab taken between another test's wait and
# its key press swallows the key). Tests whose name matches REALTIME listen to
# real playback for as long as it plays (a minute, some of them) and carry the
# label `realtime`; every other test takes one of the sandbox's cores (resource
# `cpus`). The sandbox runs the real-time ones beside those, as many at once as
# there are cores (resource `listeners`), since they mostly wait on the clock;
# scripts/test runs them in the main tree only.
function(driftdial_add_gtest name)
  cmake_parse_arguments(ARG "" "X11_INPUT;REALTIME" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${DRIFTDIAL_TEST_CODE_OPTIONS})
  driftdial_unity_build(${name})
  driftdial_add_paths(${name} DriftdialTestPaths testpaths
    kSourceDir "${PROJECT_SOURCE_DIR}"
    kTestDataDir "${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
  # A list does not survive gtest_discover_tests' PROPERTIES; label the discovered
  # tests from a script ctest runs after their list (<name>_TESTS) is known.
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  set(content "if(DEFINED ${name}_TESTS)\n")
  if(ARG_LABELS)
    string(APPEND content "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\n")
  endif()
  if(ARG_REALTIME)
    # (An empty RESOURCE_GROUPS set afterwards would not clear the group.)
    set(realtime_labels ${ARG_LABELS} realtime)
    string(APPEND content "  foreach(test IN LISTS ${name}_TESTS)\n"
      "    if(test MATCHES \"${ARG_REALTIME}\")\n"
      "      set_tests_properties(\${test} PROPERTIES LABELS \"${realtime_labels}\" RESOURCE_GROUPS listeners:1)\n"
      "    else()\n"
      "      set_tests_properties(\${test} PROPERTIES RESOURCE_GROUPS cpus:1)\n"
      "    endif()\n  endforeach()\n")
  else()
    string(APPEND content "  set_tests_properties(\${${name}_TESTS} PROPERTIES RESOURCE_GROUPS cpus:1)\n")
  endif()
  if(ARG_X11_INPUT)
    string(APPEND content "  foreach(test IN LISTS ${name}_TESTS)\n"
      "    if(test MATCHES \"${ARG_X11_INPUT}\")\n"
      "      set_tests_properties(\${test} PROPERTIES RESOURCE_LOCK x11-input)\n"
      "    endif()\n  endforeach()\n")
  endif()
  string(APPEND content "endif()\n")
  file(WRITE "${script}" "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# driftdial_unity_build(<target>): compiles the target's sources DRIFTDIAL_UNITY_BATCH
# to a unit. Names file-local to one source (anonymous namespaces, aliases) must
# then differ from those of the target's other sources, and a using-directive at
# namespace scope would reach every later source of the unit: it goes in a function,
# or in a namespace named after its file.
#
# The units are written here, not by CMake's UNITY_BUILD, whose units include each
# source by its absolute path: that path, and every __FILE__ it gives (each test
# assertion holds one), would differ in each clone, and no unit would ever come
# from the compiler cache there. Ours include sources by their path relative to
# the unit, which is the same in every tree configured by scripts/lib/cmake-tree.
# The units are made when the directory's CMakeLists.txt ends, so sources added
# after this call are batched too. Generated sources, those holding this tree's
# paths (driftdial_add_paths) and those with options of their own are compiled alone.
function(driftdial_unity_build target)
  if(DRIFTDIAL_UNITY_BATCH GREATER 1)
    # A deferred call's arguments are read when it runs: the name goes in now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _driftdial_write_units [[${target}]])")
    # gcc takes a source the unit includes for a header, and a type of its anonymous
    # namespace (a test fixture, a coroutine's frame) for one every includer sees anew.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

function(_driftdial_write_units target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batched "")
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE in_sources)
    if(NOT path MATCHES "\\.(cpp|cc|cxx)$" OR NOT in_sources)
      continue()
    endif()
    set(alone FALSE)
    foreach(property IN ITEMS GENERATED HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION
                              COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value "${source}" ${property})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    if(NOT alone)
      list(APPEND batched "${source}")
    endif()
  endforeach()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}Unity")
  set(units "")
  set(content "")
  set(count 0)
  list(LENGTH batched total)
  foreach(source IN LISTS batched)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    file(RELATIVE_PATH relative "${dir}" "${path}")
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR done "${count} % ${DRIFTDIAL_UNITY_BATCH}")
    if(done EQUAL 0 OR count EQUAL total)
      list(LENGTH units index)
      set(unit "${dir}/unity_${index}.cpp")
      file(CONFIGURE OUTPUT "${unit}" CONTENT "${content}" @ONLY)
      list(APPEND units "${unit}")
      set(content "")
    endif()
  endforeach()
  if(units)
    # Kept in the target (AUTOMOC still scans them), compiled only through a unit.
    set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${units})
  endif()
endfunction()

# driftdial_add_paths(<target> <header> <namespace> [PUBLIC] <name> <path> ...)
# Paths of the checkout and the build tree as `extern const char <namespace>::<name>[]`,
# declared in <header>.hpp and defined in a generated source of their own. A path on
# a compile line or in an included header would make every file that sees it miss
# the compiler cache in each fresh clone; this way only the one small source does.
function(driftdial_add_paths target header namespace)
  cmake_parse_arguments(ARG "PUBLIC" "" "" ${ARGN})
  set(args ${ARG_UNPARSED_ARGUMENTS})
  set(scope PRIVATE)
  if(ARG_PUBLIC)
    set(scope PUBLIC)
  endif()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}Paths")
  set(declarations "")
  set(definitions "")
  while(args)
    list(POP_FRONT args id value)
    string(APPEND declarations "extern const char ${id}[];\n")
    string(APPEND definitions "extern const char ${id}[] = \"${value}\";\n")
  endwhile()
  file(CONFIGURE OUTPUT "${dir}/${header}.hpp" CONTENT
    "#pragma once\n\nnamespace ${namespace} {\n${declarations}}  // namespace ${namespace}\n" @ONLY)
  file(CONFIGURE OUTPUT "${dir}/${header}.cpp" CONTENT
    "#include \"${header}.hpp\"\n\nnamespace ${namespace} {\n${definitions}}  // namespace ${namespace}\n" @ONLY)
  target_sources(${target} PRIVATE "${dir}/${header}.cpp")
  set_source_files_properties("${dir}/${header}.cpp" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_include_directories(${target} ${scope} "${dir}")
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

# driftdial_glob_tests(<var> <dir>): every test source below <dir>; none in a
# tree without tests (DRIFTDIAL_TESTS off).
macro(driftdial_glob_tests var dir)
  if(DRIFTDIAL_TESTS)
    file(GLOB_RECURSE ${var} CONFIGURE_DEPENDS "${dir}/*.cpp")
  else()
    set(${var} "")
  endif()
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
    target_compile_options(${name} PRIVATE ${DRIFTDIAL_TEST_CODE_OPTIONS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBRARIES})
  endif()
endfunction()
