# Installation and the Debian package: the binary in bin/, its bash and zsh
# completion scripts where those shells look, and its manual page.
include_guard(GLOBAL)
include(GNUInstallDirs)

install(TARGETS ruv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The completion scripts, which src/ makes whenever it links the binary.
set(ruv_completion_dir ${PROJECT_BINARY_DIR}/completion)

# bash-completion loads completions/ruv from share/bash-completion under every
# data directory, /usr/local/share and /usr/share included.
install(FILES ${ruv_completion_dir}/ruv DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# zsh has no such single place: Debian's zsh searches share/zsh/vendor-completions
# under /usr, where packages put theirs, and zsh's own default
# share/zsh/site-functions under /usr/local. The prefix is only known at
# install time (cmake --install --prefix), so the choice is made then.
install(CODE "set(ruv_zsh_script \"${ruv_completion_dir}/_ruv\")
set(ruv_datadir \"${CMAKE_INSTALL_DATADIR}\")")
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(ruv_zsh_dir "${ruv_datadir}/zsh/vendor-completions")
  else()
    set(ruv_zsh_dir "${ruv_datadir}/zsh/site-functions")
  endif()
  file(INSTALL "${ruv_zsh_script}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${ruv_zsh_dir}")
]])
install(FILES ${PROJECT_SOURCE_DIR}/doc/ruv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: cpack -G DEB in the build directory. Its dependencies
# are computed by dpkg-shlibdeps from the libraries the binary links.
set(CPACK_PACKAGE_NAME ruv)
set(CPACK_PACKAGE_VENDOR "ruv maintainers")
set(CPACK_PACKAGE_CONTACT "ruv maintainers <maintainers@ruv.invalid>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "static HTML reports from test-suite results")
# Line breaks keep the package's long description within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[
ruv turns the results of automated test suites into a static HTML report
that can be opened from disk or served over HTTP. Its commands:
convert turns shell event logs into per-class JSON files;
import turns JUnit XML, as most test runners write it, into per-class JSON;
report aggregates the per-class files into data scripts beside a viewer;
summary prints a run's totals and failures for a terminal or a CI job;
serve serves a report directory over HTTP;
completion prints bash or zsh completion; version prints the version.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/gzip_man_pages.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
