# qv_layer(NAME [EXCLUDE file...]): a static library of every .cpp of the
# current folder (an interface library while the folder has none yet).
function(qv_layer name)
  cmake_parse_arguments(QV "" "" "EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(x ${QV_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    set(QV_SCOPE PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    set(QV_SCOPE INTERFACE PARENT_SCOPE)
  endif()
endfunction()

# qv_test(NAME file... LIBS lib...): a GoogleTest binary registered with ctest.
# A parameterised test's ctest name is the one its name generator gives
# (NO_PRETTY_VALUES: never gtest's print of the parameter, which for a case
# record is a dump of its bytes, pointers included, and differs from build to
# build).
function(qv_test name)
  cmake_parse_arguments(QV "" "" "LIBS" ${ARGN})
  add_executable(${name} ${QV_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${QV_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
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
