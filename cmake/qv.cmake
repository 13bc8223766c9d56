# The include rule. No target sees the source root: each sees the interface
# headers of the targets it links and its own internal headers, staged by
# their path from the source root (so "board/vok.h" reads as everywhere)
# into an include folder of their own under build/include/. A file that
# includes another layer's internal header, or a header of a layer its
# target does not link, fails to build.
#
# qv_layer(NAME file... [HEADERS h...] [INTERNAL h...]): the static library
#   of one layer, built from the sources named (each layer's CMakeLists
#   lists its own); see qv_include for HEADERS and INTERNAL.
# qv_include(TARGET [HEADERS h...] [INTERNAL h...]): TARGET exports HEADERS
#   (its interface: every target that links it sees them) and keeps INTERNAL
#   to itself; the tests reach those through TARGET_internals, an interface
#   target that only tests link. Headers are named from the folder of the
#   CMakeLists.txt. Each of them is compiled on its own as a part of TARGET
#   (a file that includes it alone), so a header builds with what TARGET
#   links and nothing more: a header that includes one of a layer its
#   target does not link fails to build even where no source of the target
#   includes it.
# qv_headers(NAME h...): an interface target of headers alone (constants,
#   codes, declarations), for the layers that need them without linking
#   their owner.

# qv_stage(DIR h...): DIR/<path from the source root> for each header,
# a link to the header itself (a copy where links cannot be made).
function(qv_stage dir)
  foreach(h ${ARGN})
    get_filename_component(src ${h} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "${h}: no such header in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    get_filename_component(sub ${dir}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${sub})
    file(CREATE_LINK ${src} ${dir}/${rel} SYMBOLIC COPY_ON_ERROR)
  endforeach()
endfunction()

function(qv_headers name)
  set(dir ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${dir})
  qv_stage(${dir} ${ARGN})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${dir})
endfunction()

# qv_alone(TARGET h...): for each header a source of TARGET that includes
# it alone, under the build folder.
function(qv_alone target)
  foreach(h ${ARGN})
    get_filename_component(src ${h} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    set(alone ${CMAKE_CURRENT_BINARY_DIR}/qv_alone/${target}/${rel}.cpp)
    file(CONFIGURE OUTPUT ${alone} CONTENT "#include \"${rel}\"\n")
    target_sources(${target} PRIVATE ${alone})
  endforeach()
endfunction()

function(qv_include target)
  cmake_parse_arguments(QV "" "" "HEADERS;INTERNAL" ${ARGN})
  if(QV_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qv_include(${target}): unknown ${QV_UNPARSED_ARGUMENTS}")
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    qv_alone(${target} ${QV_HEADERS} ${QV_INTERNAL})
  endif()
  if(QV_HEADERS)
    set(dir ${PROJECT_BINARY_DIR}/include/${target})
    file(REMOVE_RECURSE ${dir})
    qv_stage(${dir} ${QV_HEADERS})
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE ${dir})
    else()
      target_include_directories(${target} PUBLIC ${dir})
    endif()
  endif()
  if(QV_INTERNAL)
    set(dir ${PROJECT_BINARY_DIR}/include/${target}_internals)
    file(REMOVE_RECURSE ${dir})
    qv_stage(${dir} ${QV_INTERNAL})
    target_include_directories(${target} PRIVATE ${dir})
    add_library(${target}_internals INTERFACE)
    target_include_directories(${target}_internals INTERFACE ${dir})
    target_link_libraries(${target}_internals INTERFACE ${target})
  endif()
endfunction()

function(qv_layer name)
  cmake_parse_arguments(QV "" "" "HEADERS;INTERNAL" ${ARGN})
  if(NOT QV_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qv_layer(${name}): name the layer's sources")
  endif()
  add_library(${name} STATIC ${QV_UNPARSED_ARGUMENTS})
  qv_include(${name} HEADERS ${QV_HEADERS} INTERNAL ${QV_INTERNAL})
endfunction()

# qv_vok(TARGET LIBRARY): the library behind board/vok.h that an executable
# links: the simulated board (boardsim), the benchmark's stand-in
# (vok_stub) or the vendor's import library. The board layer asks for it by
# this property, so it comes after the board layer on the link line.
function(qv_vok target library)
  set_target_properties(${target} PROPERTIES QV_VOK "${library}")
endfunction()

# qv_static_runtime(TARGET): on Windows the C and C++ runtimes are linked
# in, so the program and VOK.DLL need no DLL beside the system's own.
function(qv_static_runtime target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
endfunction()

# qv_test(NAME file... LIBS lib... [TIMEOUT s]): a GoogleTest binary
# registered with ctest, on the simulated board. TIMEOUT (600 s when not
# given) is each test's hang detector, far beyond what it takes on a busy
# machine under the slowest sanitizer.
# A parameterised test's ctest name is the one its name generator gives
# (NO_PRETTY_VALUES: never gtest's print of the parameter, which for a case
# record is a dump of its bytes, pointers included, and differs from build to
# build).
function(qv_test name)
  cmake_parse_arguments(QV "" "TIMEOUT" "LIBS" ${ARGN})
  if(NOT QV_TIMEOUT)
    set(QV_TIMEOUT 600)
  endif()
  add_executable(${name} ${QV_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${QV_LIBS} qv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # Under a sanitizer the tests' own files are built with -O1: the
  # sanitizer checks every access at any level, and optimising the test
  # bodies (the test macros' expansions) is most of such a build's time.
  # The layers under test keep the preset's level.
  if(QV_SANITIZE)
    target_compile_options(${name} PRIVATE -O1)
  endif()
  qv_vok(${name} boardsim)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT ${QV_TIMEOUT})
endfunction()

# qv_scenarios(PREFIX script LABEL label): one ctest PREFIX.<name> per name
# that `script --list` prints, each running `script <program> <name>` on the
# real program (exit 77: skipped). Needs python3; without it a warning.
function(qv_scenarios prefix script)
  cmake_parse_arguments(QV "" "LABEL" "" ${ARGN})
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    message(WARNING "python3 not found: the ${prefix} scenarios are not registered")
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${script} --list
                  OUTPUT_VARIABLE names RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${script} --list failed")
  endif()
  string(REPLACE "\n" ";" names "${names}")
  foreach(name ${names})
    add_test(NAME ${prefix}.${name}
             COMMAND ${Python3_EXECUTABLE} ${script} $<TARGET_FILE:quelvintinout> ${name})
    set_tests_properties(${prefix}.${name} PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77
                         LABELS ${QV_LABEL})
  endforeach()
endfunction()

# qv_check_include_rule(): at the end of the top CMakeLists, fails the
# configuration when a target of the tree takes the source root (or a
# source folder) as an include folder, which would make every header of
# every layer reachable again; a target's include folders are the staged
# ones of qv_include and qv_headers.
function(qv_check_include_rule)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(bad "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      foreach(prop INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(incs ${t} ${prop})
        if(NOT incs)
          continue()
        endif()
        foreach(inc ${incs})
          if(inc MATCHES "^\\$<" OR inc MATCHES "^${PROJECT_BINARY_DIR}/")
            continue()
          endif()
          file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${inc})
          if(NOT rel MATCHES "^\\.\\./")
            list(APPEND bad "${t}: ${inc}")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endwhile()
  if(bad)
    list(JOIN bad "\n  " text)
    message(FATAL_ERROR "include folders inside the source tree (use qv_layer's HEADERS and "
                        "INTERNAL, qv_include or qv_headers; docs/architecture.md):\n  ${text}")
  endif()
endfunction()
