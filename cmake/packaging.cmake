# The Debian package: `cpack -G DEB` (or `make package` at the top) in the build directory gives
# quillmark_VERSION_ARCH.deb with the files of install.cmake under /usr (and /etc), the library
# dependencies found by dpkg-shlibdeps, and what Debian asks of every package's documentation
# (a compressed manual page and changelog, the licence as the copyright file), added by
# deb_staging.cmake to the staged tree just before it is packed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VENDOR "The QUILLMARK developers")
set(CPACK_PACKAGE_CONTACT "QUILLMARK developers <quillmark@users.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "censors the message bases of a Wildcat! 4.x BBS in place")
set(CPACK_PACKAGE_DESCRIPTION
    "QUILLMARK is the nightly maintenance program for the message bases of a
Wildcat! 4.x bulletin-board system whose files are kept on this machine,
typically for a BBS that runs under DOSBox or dosemu2. It reads the BBS's
own configuration (MAKEWILD.DAT, CONFDESC.DAT) and its own QUILLMAR.CFG,
walks every conference's message file and overwrites each whole-word,
case-insensitive occurrence of a listed word with as many '*' as the word
has, in place, never changing a file's length. Excluded and locked
conferences and private messages are left alone; per conference it remembers
how far earlier runs got, and it can keep a log of every replacement.
.
The package holds the program, its manual page, its settings file
/etc/quillmark/quillmark.conf (every line commented out) and examples of a
systemd service and timer, a crontab line, a logrotate snippet and the drive
lines of DOSBox and dosemu2 turned into the program's drive setting.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "systemd | cron, logrotate")
# The settings file of install.cmake is a conffile: dpkg keeps the sysop's edits over an
# upgrade and asks before it replaces an edited one.
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "/etc/quillmark/quillmark.conf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)

set(CPACK_QM_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_QM_VERSION ${PROJECT_VERSION})
set(CPACK_QM_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_QM_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_staging.cmake)
include(CPack)
