# The bench kit: install rules, and the packages CPack makes of them.
#   win32 build:  quelvintinout-<version>-win32.zip, for the Windows bench;
#   Linux build:  quelvintinout_<version>_<arch>.deb and
#                 quelvintinout-<version>-linux-<arch>.tar.gz, the same files,
#                 for machines that test on the simulated board.
# tools/package.sh builds all three into build/packages/.
include(GNUInstallDirs)   # QV_VERSION: cmake/version.cmake, included first

set(QV_MAINTAINER "quelvintinout developers <quelvintinout@users.noreply.example>"
    CACHE STRING "Maintainer named in the packages")

set(QV_KIT ${PROJECT_BINARY_DIR}/kit)   # files made here for the packages
file(GLOB qv_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)

# qv_kit_text(SRC DST): DST is SRC with CR LF line ends, for Windows, and
# naming the documents as the archive holds them: docs/bench.md is
# docs\bench.txt there (and a link to bench.md from a document beside it
# bench.txt).
function(qv_kit_text src dst)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
  file(READ ${src} text)
  foreach(doc ${qv_docs})
    get_filename_component(name ${doc} NAME_WE)
    string(REPLACE "docs/${name}.md" "docs\\${name}.txt" text "${text}")
    string(REPLACE "(${name}.md" "(${name}.txt" text "${text}")
  endforeach()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${dst} "${text}")
endfunction()

# qv_kit_gzip(SRC DST): DST is SRC compressed as Debian wants it (-9, no
# name or time stamp inside, so the same tree gives the same bytes).
function(qv_kit_gzip src dst)
  find_program(QV_GZIP gzip REQUIRED)
  execute_process(COMMAND ${QV_GZIP} -9 -n -c ${src} OUTPUT_FILE ${dst}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${src} failed")
  endif()
endfunction()

if(WIN32)
  enable_language(RC)
  # ---- the Windows archive: the program at the top, the simulated board
  # and the recording VOK.DLL in folders of their own (Windows looks for
  # VOK.DLL in the program's folder first, so none is beside the program).
  qv_version_resource(quelvintinout quelvintinout.exe VFT_APP "loopback self-test of the fibre-optic board")
  qv_version_resource(vok VOK.DLL VFT_DLL "simulated board library")
  qv_version_resource(vokrec VOK.DLL VFT_DLL "recording board library")
  qv_version_resource(qvtrace qvtrace.exe VFT_APP "reader and reporter of recordings")

  # Every text of the archive, the settings files too, with CR LF line
  # ends. README.txt is the bench kit's own page (the bench day, and what
  # the archive holds); the project's README, every line of the program's
  # output, is docs\README.txt beside the other documents.
  file(WRITE ${QV_KIT}/VERSION "${QV_VERSION}\r\n")
  qv_kit_text(${PROJECT_SOURCE_DIR}/packaging/bench-kit.txt ${QV_KIT}/README.txt)
  qv_kit_text(${PROJECT_SOURCE_DIR}/loopback/quelvintinout.ini ${QV_KIT}/quelvintinout.ini)
  qv_kit_text(${PROJECT_SOURCE_DIR}/packaging/simulated-board.txt ${QV_KIT}/simulated-board/README.txt)
  qv_kit_text(${PROJECT_SOURCE_DIR}/packaging/boardsim.ini ${QV_KIT}/simulated-board/boardsim.ini)
  qv_kit_text(${PROJECT_SOURCE_DIR}/record/vokrec.ini ${QV_KIT}/record/vokrec.ini)
  qv_kit_text(${PROJECT_SOURCE_DIR}/README.md ${QV_KIT}/docs/README.txt)
  install(TARGETS quelvintinout qvtrace RUNTIME DESTINATION .)
  install(FILES ${QV_KIT}/quelvintinout.ini ${QV_KIT}/README.txt ${QV_KIT}/VERSION DESTINATION .)
  install(FILES ${QV_KIT}/docs/README.txt DESTINATION docs)
  foreach(doc ${qv_docs})
    get_filename_component(name ${doc} NAME_WE)
    qv_kit_text(${doc} ${QV_KIT}/docs/${name}.txt)
    install(FILES ${QV_KIT}/docs/${name}.txt DESTINATION docs)
  endforeach()
  install(TARGETS vok RUNTIME DESTINATION simulated-board
                      ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
  install(FILES ${QV_KIT}/simulated-board/boardsim.ini
                ${QV_KIT}/simulated-board/README.txt DESTINATION simulated-board)
  install(TARGETS vokrec RUNTIME DESTINATION record ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
  install(FILES ${QV_KIT}/record/vokrec.ini DESTINATION record)
  # Last: the SHA-256 of every file installed above (and of nothing else
  # that the folder may hold), in the form that `sha256sum -c SHA256SUMS`
  # checks.
  install(CODE [[
    set(top "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")   # the manifest names files without DESTDIR
    set(files "")
    foreach(f ${CMAKE_INSTALL_MANIFEST_FILES})
      file(RELATIVE_PATH rel "${CMAKE_INSTALL_PREFIX}" "${f}")
      if(NOT rel STREQUAL "SHA256SUMS")
        list(APPEND files "${rel}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES files)
    list(SORT files)
    set(sums "")
    foreach(f ${files})
      file(SHA256 "${top}/${f}" h)
      string(APPEND sums "${h}  ${f}\n")
    endforeach()
    file(WRITE "${top}/SHA256SUMS" "${sums}")
  ]])
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quelvintinout-${QV_VERSION}-win32)
else()
  # ---- the Linux package: the program on the simulated board, its docs
  # (README.md and docs/, as the README names them), the Debian copyright
  # file and changelog, the example settings and board files, and the man
  # pages.
  set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/quelvintinout)
  file(WRITE ${QV_KIT}/VERSION "${QV_VERSION}\n")
  set(QV_CHANGELOG_DATE "")
  if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%aD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE QV_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT QV_CHANGELOG_DATE)
    string(TIMESTAMP QV_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${QV_KIT}/changelog @ONLY)
  qv_kit_gzip(${QV_KIT}/changelog ${QV_KIT}/changelog.gz)
  foreach(page quelvintinout.1 qvtrace.1 boardsim.ini.5)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/docs/${page})
    qv_kit_gzip(${PROJECT_SOURCE_DIR}/docs/${page} ${QV_KIT}/${page}.gz)
  endforeach()

  install(TARGETS quelvintinout qvtrace RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${QV_KIT}/VERSION ${QV_KIT}/changelog.gz
                ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${doc})
  install(FILES ${qv_docs} DESTINATION ${doc}/docs)
  install(FILES ${PROJECT_SOURCE_DIR}/loopback/quelvintinout.ini
                ${PROJECT_SOURCE_DIR}/packaging/examples/boardsim.ini DESTINATION ${doc}/examples)
  install(FILES ${QV_KIT}/quelvintinout.1.gz ${QV_KIT}/qvtrace.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${QV_KIT}/boardsim.ini.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

  set(qv_arch ${CMAKE_SYSTEM_PROCESSOR})
  find_program(QV_DPKG dpkg)
  if(QV_DPKG)
    execute_process(COMMAND ${QV_DPKG} --print-architecture
                    OUTPUT_VARIABLE qv_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_PACKAGE_FILE_NAME quelvintinout-${QV_VERSION}-linux-${qv_arch})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${qv_arch})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

set(CPACK_PACKAGE_NAME quelvintinout)
set(CPACK_PACKAGE_VERSION ${QV_VERSION})
set(CPACK_PACKAGE_VENDOR "quelvintinout developers")
set(CPACK_PACKAGE_CONTACT ${QV_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "loopback self-test of a two-channel fibre-optic FPGA board")
set(CPACK_PACKAGE_DESCRIPTION [[
A console program that takes both optical links of the board down, brings
them up again, keeps packets and DMA blocks going over the fibre, checks
every word that arrives and reports the mismatches. Keys inject errors into
the output streams. This build runs on the simulated board, which is
described by boardsim.ini in the working directory.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
