# QV_VERSION: the version a build carries in its package names, its VERSION
# file and, on Windows, the version resource of the executable and the DLLs.
# A build of the release tag v<project version> carries the project version
# alone (1.0.0); any other build adds the commit it was made from
# (1.0.0+gc0e60dd, and .dirty when tracked files had changes). Outside a git
# checkout it is the project version. It is taken when CMake configures, and
# tools/package.sh configures before it packs.
set(QV_VERSION ${PROJECT_VERSION})
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  # The release tag on a clean tree: "v<version>"; anything else is not one.
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --exact-match
                          --match v${PROJECT_VERSION} --dirty=.dirty
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE qv_tag OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT qv_tag STREQUAL "v${PROJECT_VERSION}")
    # The commit alone, without any tag's name: "c0e60dd" or "c0e60dd.dirty".
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --abbrev=7 --dirty=.dirty
                            --exclude=*
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE qv_commit OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE qv_rc ERROR_QUIET)
    if(qv_rc EQUAL 0 AND qv_commit MATCHES "^[0-9a-f]+(\\.dirty)?$")
      set(QV_VERSION "${PROJECT_VERSION}+g${qv_commit}")
    endif()
  endif()
endif()
message(STATUS "quelvintinout version ${QV_VERSION}")

# The four numbers of the Windows version resource: the project version and 0.
set(QV_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")

# qv_version_resource(TARGET FILE TYPE DESCRIPTION): gives a Windows TARGET
# (TYPE VFT_APP or VFT_DLL, FILE the name it is shipped under) the version
# resource that Explorer shows in the file's properties. Elsewhere nothing.
function(qv_version_resource target file type description)
  if(NOT WIN32 OR NOT TARGET ${target})
    return()
  endif()
  if(QV_VERSION STREQUAL PROJECT_VERSION)
    set(QV_RC_FLAGS 0)
  else()
    set(QV_RC_FLAGS VS_FF_PRERELEASE)
  endif()
  set(QV_RC_FILE ${file})
  set(QV_RC_TYPE ${type})
  set(QV_RC_DESCRIPTION ${description})
  set(rc ${PROJECT_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
