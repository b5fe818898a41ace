# Run by CPack on the staged tree of the Debian package, just before it is packed: the manual
# page compressed as Debian keeps manual pages, the licence as the package's copyright file in
# Debian's machine-readable form, and a changelog, compressed the same way.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docdir "${root}/${CPACK_QM_DOCDIR}")

function(qm_gzip file)
  # -n leaves the name and time stamp out, so that the same tree packs to the same bytes.
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

qm_gzip("${root}/${CPACK_QM_MANDIR}/man1/quillmark.1")

# The MIT licence is the one Debian calls Expat; its text follows the header, indented by one
# blank, with an empty line written as " .".
file(STRINGS "${CPACK_QM_LICENSE}" licence_lines)
set(holder "")
set(body "")
foreach(line IN LISTS licence_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holder "${CMAKE_MATCH_1}")
  endif()
  if(line STREQUAL "")
    string(APPEND body " .\n")
  else()
    string(APPEND body " ${line}\n")
  endif()
endforeach()
file(WRITE "${docdir}/copyright"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: quillmark\n\n"
     "Files: *\nCopyright: ${holder}\nLicense: Expat\n${body}")

string(TIMESTAMP when "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${docdir}/changelog"
     "quillmark (${CPACK_QM_VERSION}) unstable; urgency=medium\n\n"
     "  * QUILLMARK ${CPACK_QM_VERSION} built as a Debian package.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${when}\n")
qm_gzip("${docdir}/changelog")
