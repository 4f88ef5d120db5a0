# Installing and packaging: `cmake --install` puts the programs in bin/ and
# their manual pages in share/man/man1/; CPack makes a .deb on Linux and, in a
# Windows build, a .zip with the programs and the manual pages as text.

include(GNUInstallDirs)

# Directories made by the install are 0755, not group-writable under a
# umask of 002; a stricter umask still applies (scripts/package sets 022).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(ZANDREL_PACKAGE_MAINTAINER "zandrel-export developers <zandrel-export@users.noreply.invalid>"
    CACHE STRING "Maintainer field of the .deb package: Name <address>")

set(zandrel_programs zandrel-export zandrel-recover)

if(WIN32)
  # A zip is unpacked into a folder of its own: the programs and their
  # manuals side by side, no bin/ or share/ tree.
  install(TARGETS ${zandrel_programs} RUNTIME DESTINATION .)
  find_program(ZANDREL_GROFF groff)
  if(ZANDREL_GROFF)
    set(zandrel_manual_texts)
    foreach(program ${zandrel_programs})
      set(manual ${CMAKE_CURRENT_SOURCE_DIR}/doc/${program}.1)
      set(text ${CMAKE_CURRENT_BINARY_DIR}/${program}.txt)
      add_custom_command(
        OUTPUT ${text}
        COMMAND ${CMAKE_COMMAND} -DMODE=text -DIN=${manual} -DOUT=${text}
                -DGROFF=${ZANDREL_GROFF} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual.cmake
        DEPENDS ${manual} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual.cmake
        COMMENT "Rendering the manual page of ${program} as text")
      list(APPEND zandrel_manual_texts ${text})
    endforeach()
    add_custom_target(zandrel-manual ALL DEPENDS ${zandrel_manual_texts})
    install(FILES ${zandrel_manual_texts} DESTINATION .)
  else()
    message(WARNING "groff not found: the Windows package gets no manual (install groff-base)")
  endif()
else()
  install(TARGETS ${zandrel_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Compressed as Debian requires; man reads the .gz as it is.
  set(zandrel_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  configure_file(packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
  set(zandrel_compressed ${zandrel_changelog_gz})
  set(zandrel_manuals_gz)
  foreach(program ${zandrel_programs})
    set(manual ${CMAKE_CURRENT_SOURCE_DIR}/doc/${program}.1)
    set(manual_gz ${CMAKE_CURRENT_BINARY_DIR}/${program}.1.gz)
    add_custom_command(
      OUTPUT ${manual_gz}
      COMMAND ${CMAKE_COMMAND} -DMODE=gzip -DIN=${manual} -DOUT=${manual_gz}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual.cmake
      DEPENDS ${manual} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual.cmake
      COMMENT "Compressing the manual page of ${program}")
    list(APPEND zandrel_manuals_gz ${manual_gz})
  endforeach()
  add_custom_command(
    OUTPUT ${zandrel_changelog_gz}
    COMMAND ${CMAKE_COMMAND} -DMODE=gzip -DIN=${CMAKE_CURRENT_BINARY_DIR}/changelog
            -DOUT=${zandrel_changelog_gz} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual.cmake
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual.cmake
    COMMENT "Compressing the changelog")
  add_custom_target(zandrel-manual ALL DEPENDS ${zandrel_manuals_gz} ${zandrel_changelog_gz})
  install(FILES ${zandrel_manuals_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/copyright ${zandrel_changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME zandrel-export)
set(CPACK_PACKAGE_VENDOR "zandrel-export developers")
set(CPACK_PACKAGE_CONTACT "${ZANDREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a two-file message store to a CSV file")
set(CPACK_PACKAGE_DESCRIPTION
    "zandrel-export reads a message store (zandrel5.idx and zandrel5.dat, or the
legacy zandrel.idx and zandrel.dat) from the current directory and writes
every entry to zandrel.csv: date, entry text, entry number, record flag and
record text, one line each. With /dump it writes diagnostic lines instead.
zandrel-recover scans a damaged store's index, in any folder, for the
entries its chain of blocks no longer reaches and writes them to
zandrel-recovered.csv in a folder of the user's choice.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "zandrel-export-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME zandrel-export)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZANDREL_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends from the libraries the program links (none when it is static).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

# Install and package tests: they run the installed program on the sample
# stores, so not in a cross build. The .deb test makes its own package with
# cpack in a scratch folder and needs dpkg-dev.
if(ZANDREL_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  set(zandrel_install_test ${CMAKE_CURRENT_SOURCE_DIR}/tests/install_test.sh)
  add_test(NAME Install.Prefix
           COMMAND bash ${zandrel_install_test} prefix ${CMAKE_CURRENT_BINARY_DIR}
                   ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_VERSION})
  find_program(ZANDREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(ZANDREL_DPKG_SHLIBDEPS)
    add_test(NAME Install.Deb
             COMMAND bash ${zandrel_install_test} deb ${CMAKE_CURRENT_BINARY_DIR}
                     ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_VERSION} ${ZANDREL_PACKAGE_MAINTAINER})
  else()
    message(STATUS "dpkg-shlibdeps not found (dpkg-dev): no .deb test")
  endif()
  set_tests_properties(Install.Prefix PROPERTIES LABELS install TIMEOUT 120)
  if(TEST Install.Deb)
    set_tests_properties(Install.Deb PROPERTIES LABELS install TIMEOUT 120)
  endif()
endif()
