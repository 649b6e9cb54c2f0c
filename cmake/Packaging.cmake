# What `cmake --install` adds beside the programs, ROMs and CharData (each
# installed by its own folder): the desktop entry, the AppStream metainfo and
# the man pages, from packaging/. The icons are drawn by the desktop
# program's own code (desktop/CMakeLists.txt). Then the Debian package,
# installed under /usr, its dependencies found by dpkg-shlibdeps:
#   cpack --preset package   -> build-package/nimbrel_VERSION_ARCH.deb
#   cpack -G DEB             (in any build folder) -> nimbrel_VERSION_ARCH.deb there
set(NIMBREL_APP_ID org.nimbrel.Nimbrel)
set(packaging_dir ${CMAKE_SOURCE_DIR}/packaging)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)

configure_file(${packaging_dir}/${NIMBREL_APP_ID}.metainfo.xml.in ${packaging_out}/${NIMBREL_APP_ID}.metainfo.xml
  @ONLY)
# The man pages are installed compressed, as Debian's policy asks.
foreach(page nimbrel nimbrel-run)
  configure_file(${packaging_dir}/${page}.1.in ${packaging_out}/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${packaging_out}/${page}.1.gz
    COMMAND gzip -9nkf ${packaging_out}/${page}.1
    DEPENDS ${packaging_out}/${page}.1
    COMMENT "Man page ${page}.1.gz"
    VERBATIM)
  list(APPEND man_pages ${packaging_out}/${page}.1.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${packaging_out}/nimbrel-run.1.gz DESTINATION share/man/man1)
# The desktop program's page, desktop entry and metainfo.
if(NIMBREL_GUI)
  install(FILES ${packaging_out}/nimbrel.1.gz DESTINATION share/man/man1)
  install(FILES ${packaging_dir}/${NIMBREL_APP_ID}.desktop DESTINATION share/applications)
  install(FILES ${packaging_out}/${NIMBREL_APP_ID}.metainfo.xml DESTINATION share/metainfo)
endif()

set(CPACK_PACKAGE_NAME nimbrel)
set(CPACK_PACKAGE_VENDOR "The Nimbrel developers")
set(CPACK_PACKAGE_CONTACT "Nimbrel maintainers <maintainers@nimbrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of a personal computer built around the ARM2 processor")
set(CPACK_PACKAGE_DESCRIPTION "Nimbrel runs ARM2 machine code (26-bit program counter) on 1 to 64
emulated processors over one shared block of memory, answering OS calls
itself. A window shows screen memory, with a debugger, a memory window and a
trace log; nimbrel-run runs the same machine without a window. A bundled OS
ROM and demo run at once.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gdb-multiarch")
include(CPack)
