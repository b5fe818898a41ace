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
