# qv_layer(NAME file...): the static library of one layer, built from the
# sources named (each layer's CMakeLists lists its own).
function(qv_layer name)
  if(NOT ARGN)
    message(FATAL_ERROR "qv_layer(${name}): name the layer's sources")
  endif()
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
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

# qv_test(NAME file... LIBS lib...): a GoogleTest binary registered with
# ctest, on the simulated board.
# A parameterised test's ctest name is the one its name generator gives
# (NO_PRETTY_VALUES: never gtest's print of the parameter, which for a case
# record is a dump of its bytes, pointers included, and differs from build to
# build).
function(qv_test name)
  cmake_parse_arguments(QV "" "" "LIBS" ${ARGN})
  add_executable(${name} ${QV_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${QV_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  qv_vok(${name} boardsim)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 600)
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
