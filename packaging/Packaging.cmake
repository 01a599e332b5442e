# Release archives. `cpack --preset <configure preset>` packs what `cmake --install` installs:
# the program, the README and the licence, as tarnwick-<version>-<platform>.tar.gz on Linux
# and .zip on Windows. scripts/package.sh puts them into dist/ with the npm packages.
include(GNUInstallDirs)

# The platform in the archive's name, as npm names it: linux-x64, windows-x64.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" tarnwick_processor)
if(tarnwick_processor MATCHES "^(x86_64|amd64)$")
  set(tarnwick_processor x64)
elseif(tarnwick_processor MATCHES "^(aarch64|arm64)$")
  set(tarnwick_processor arm64)
endif()

if(WIN32)
  # A Windows folder has no prefix layout: the documents sit beside bin\.
  set(tarnwick_doc_destination .)
  set(CPACK_GENERATOR ZIP)
  set(tarnwick_platform windows-${tarnwick_processor})
else()
  set(tarnwick_doc_destination ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
  set(tarnwick_platform linux-${tarnwick_processor})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${tarnwick_doc_destination})
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${tarnwick_doc_destination})
endif()

set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tarnwick-${PROJECT_VERSION}-${tarnwick_platform})
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

# For scripts/package.sh: the version that names every package.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tarnwick-version.txt CONTENT "${PROJECT_VERSION}\n")
