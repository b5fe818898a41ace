# What `cmake --install` (and `make install`) puts on a sysop's server: the program, its manual
# page, and under the documentation directory the README, the licence and the examples of
# contrib/ (systemd units, crontab line, logrotate snippet, emulator drive lines).
include(GNUInstallDirs)

install(TARGETS quillmark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/quillmark.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/contrib/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN quillmark.service EXCLUDE)
# The service runs the program where this install puts it (the prefix is known only when the
# install runs: `cmake --install --prefix` may give another).
install(
  CODE "file(READ \"${PROJECT_SOURCE_DIR}/contrib/quillmark.service\" unit)
  string(REPLACE \"ExecStart=/usr/bin/quillmark\"
         \"ExecStart=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillmark\" unit \"\${unit}\")
  file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/examples/quillmark.service\"
       \"\${unit}\")")
# The settings file, every line commented out: installed where the program reads it by default,
# /etc/quillmark/quillmark.conf, only by an install into /usr (the Debian package, where it is a
# conffile, or `--prefix /usr`), and never over a file that is there, which holds the sysop's
# settings. Under another prefix it is among the examples only, to be copied there.
install(
  CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(conf \"\$ENV{DESTDIR}/etc/quillmark/quillmark.conf\")
    if(EXISTS \"\${conf}\")
      message(STATUS \"Kept: \${conf}\")
    else()
      # DESTDIR is put before the destination by file(INSTALL) itself.
      file(INSTALL DESTINATION /etc/quillmark TYPE FILE
           FILES \"${PROJECT_SOURCE_DIR}/contrib/quillmark.conf\")
    endif()
  endif()")
