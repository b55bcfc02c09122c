# Installation and the Debian package (cpack -G DEB in the build directory):
# the service and korrbuch-admin, the DDL files (also compiled into both
# programs; installed for review and for applying by hand), the systemd
# template unit and the system user it runs as, the documents with the
# changelog, and the logrotate file.
include(GNUInstallDirs)

install(TARGETS korrbuch korrbuch-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/schema/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/korrbuch/schema
        FILES_MATCHING PATTERN "*.sql")
install(FILES "${CMAKE_SOURCE_DIR}/contrib/korrbuch@.service" DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/contrib/korrbuch.sysusers DESTINATION lib/sysusers.d
        RENAME korrbuch.conf)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The changelog (CHANGELOG, in Debian's format so that dpkg-parsechangelog and
# apt-listchanges read it), compressed as Debian keeps it:
# /usr/share/doc/korrbuch/changelog.gz.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
                   COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/CHANGELOG > ${CMAKE_BINARY_DIR}/changelog.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG
                   COMMENT "Compressing CHANGELOG")
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The rotation of the services' trace files (docs/runbook.md), a conffile of
# the package: /etc/logrotate.d/korrbuch.
install(FILES ${CMAKE_SOURCE_DIR}/contrib/korrbuch.logrotate DESTINATION /etc/logrotate.d
        RENAME korrbuch)
# The documents the README links to, beside it as in the source tree.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md")
# For the metrics system: Prometheus alert rules and a Grafana dashboard.
install(FILES ${CMAKE_SOURCE_DIR}/contrib/prometheus/korrbuch-alerts.yml
              ${CMAKE_SOURCE_DIR}/contrib/grafana/korrbuch-dashboard.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/korrbuch/monitoring)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korrbuch)
set(CPACK_PACKAGE_VENDOR korrbuch)
set(CPACK_PACKAGE_CONTACT "korrbuch developers <korrbuch@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unattended correction booking for staff deployment plans")
set(CPACK_PACKAGE_DESCRIPTION
    "korrbuch books batches of corrections into staff deployment plans kept in SQLite or PostgreSQL. One service per planning schema (korrbuch@SCHEMA.service); korrbuch-admin creates, upgrades and shows schemas and writes configuration files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link (libpq, SQLite, the C++ runtime)
# become the package's dependencies; without dpkg-shlibdeps (package
# dpkg-dev) they are named here.
find_program(KORRBUCH_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KORRBUCH_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, libsqlite3-0, libpq5, libsystemd0, libmicrohttpd12")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/contrib/debian/postinst
    ${CMAKE_SOURCE_DIR}/contrib/debian/prerm
    ${CMAKE_SOURCE_DIR}/contrib/debian/postrm
    ${CMAKE_SOURCE_DIR}/contrib/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
