# Install layout and the Debian package.
#
#   <prefix>/lib/lvu/            the program folder: lvu, lvu-read, lvu-archive, lvu-sim,
#                                help_lvu.pdf, search.avi, filecopy.avi, images/*.json
#                                (simulator images)
#   <prefix>/bin/lvu, lvu-read, lvu-archive, lvu-sim
#                                relative symbolic links into the program folder; the programs
#                                find their manual and animations through
#                                QCoreApplication::applicationDirPath(), which resolves them
#   <prefix>/share/man/man1/lvu.1.gz, lvu-read.1.gz, lvu-archive.1.gz, lvu-sim.1.gz
#   <prefix>/share/doc/lvu/copyright, changelog.gz
#   <prefix>/share/applications/lvu.desktop
#   <prefix>/share/icons/hicolor/scalable/apps/lvu.svg, .../256x256/apps/lvu.png
#   <prefix>/lib/systemd/system/lvu-collect@.service
#                                the collector of one unit (lvu-read --follow) as a service;
#                                it runs /usr/bin/lvu-read, where the package puts it, as the
#                                user lvu the package's postinst creates
#
# `cpack -G DEB` (scripts/package.sh) packs the same layout under /usr as lvu_<version>_<arch>.deb.

set(LVU_PROGRAM_DIR lib/lvu)

install(TARGETS lvu lvu-read lvu-sim lvu-archive RUNTIME DESTINATION ${LVU_PROGRAM_DIR})

set(LVU_PROGRAM_FILES
  ${CMAKE_SOURCE_DIR}/resources/search.avi
  ${CMAKE_SOURCE_DIR}/resources/filecopy.avi)
if(TARGET manual)
  list(APPEND LVU_PROGRAM_FILES ${CMAKE_BINARY_DIR}/help_lvu.pdf)
endif()
install(FILES ${LVU_PROGRAM_FILES} DESTINATION ${LVU_PROGRAM_DIR})

# Simulator images for lvu-sim; the hostile ones exist for the tests only.
file(GLOB LVU_SIM_IMAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/images/*.json)
list(FILTER LVU_SIM_IMAGES EXCLUDE REGEX "/hostile-[^/]*$")
if(LVU_SIM_IMAGES)
  install(FILES ${LVU_SIM_IMAGES} DESTINATION ${LVU_PROGRAM_DIR}/images)
endif()

# The links in bin/ are made in the build folder and installed as links (install(FILES)
# copies a symbolic link as a link), so they land in the staging folder of a package too.
set(LVU_LINK_DIR ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${LVU_LINK_DIR})
foreach(prog lvu lvu-read lvu-sim lvu-archive)
  file(CREATE_LINK ../${LVU_PROGRAM_DIR}/${prog} ${LVU_LINK_DIR}/${prog} SYMBOLIC)
  install(FILES ${LVU_LINK_DIR}/${prog} DESTINATION bin)
endforeach()

# The man pages, converted and compressed by the build (docs/CMakeLists.txt).
if(TARGET man)
  install(FILES ${LVU_MAN_FILES} DESTINATION share/man/man1)
endif()

# The package's own documents in share/doc/lvu, where Debian wants them: the copyright file
# and the changelog, compressed (the package is native, so it is changelog.gz). A new
# version needs a changelog entry: configuring fails while the newest one names another.
set(LVU_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/cmake/debian)
file(STRINGS ${LVU_DEBIAN_DIR}/changelog LVU_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT LVU_CHANGELOG_TOP MATCHES "^lvu \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog starts with \"${LVU_CHANGELOG_TOP}\": its "
                      "newest entry must be for version ${PROJECT_VERSION}.")
endif()
set(LVU_CHANGELOG ${CMAKE_BINARY_DIR}/debian/changelog)
configure_file(${LVU_DEBIAN_DIR}/changelog ${LVU_CHANGELOG} COPYONLY)
add_custom_command(
  OUTPUT ${LVU_CHANGELOG}.gz
  COMMAND gzip -9nkf ${LVU_CHANGELOG}
  DEPENDS ${LVU_CHANGELOG}
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(package-changelog ALL DEPENDS ${LVU_CHANGELOG}.gz)
install(FILES ${LVU_DEBIAN_DIR}/copyright ${LVU_CHANGELOG}.gz DESTINATION share/doc/lvu)

install(FILES ${CMAKE_SOURCE_DIR}/cmake/systemd/lvu-collect@.service
        DESTINATION lib/systemd/system)

install(FILES ${CMAKE_SOURCE_DIR}/resources/lvu.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/lvu.svg
        DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/resources/lvu.png
        DESTINATION share/icons/hicolor/256x256/apps)

# --- Debian package ----------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lvu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "LVU project")
set(CPACK_PACKAGE_CONTACT "LVU project <lvu@lvu.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Reads the trip and fault logs of a protection system's control unit over Modbus")
# Lines of at most 79 characters: Debian's limit, with the blank the control file adds.
set(CPACK_PACKAGE_DESCRIPTION
    "Downloads the configuration, the trip log and the fault log of a protection
system's control unit over Modbus RTU (serial line) or Modbus TCP, shows them
as tables in Russian or English, saves and loads them as table files and polls
the unit for new records; every record read is kept in an archive (SQLite or
PostgreSQL). Includes lvu-read, the download from the command line,
lvu-archive, the archive on the command line, and lvu-sim, a unit simulator.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "LVU project <lvu@lvu.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The Qt 6 runtime of Debian 12. Where dpkg-shlibdeps is installed it lists the packages of
# every library the binaries link (Qt widgets, serial bus and port among them, with their
# versions, and the C++ runtime, Qt core and network), and only the platform and SVG plugins
# (the SVG one draws the tool bar images), which nothing links, and Qt's own translations
# (the texts of its dialogs), which are loaded at run time, are named by hand.
find_program(LVU_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LVU_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "qt6-qpa-plugins, libqt6svg6, qt6-translations-l10n, libqt6sql6-sqlite")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libqt6widgets6, libqt6concurrent6, libqt6serialport6, qt6-qpa-plugins, libqt6svg6, qt6-translations-l10n, libqt6sql6-sqlite")
endif()
# Metric twins of the fonts the tables are designed in (Times New Roman, Arial).
# The archive's SQL drivers are plugins nothing links: SQLite always, PostgreSQL when wanted.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, libqt6sql6-psql")
# The collector's user lvu (group dialout) and /etc/lvu/units; running collectors stop on
# removal and restart on upgrade.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${LVU_DEBIAN_DIR}/postinst;${LVU_DEBIAN_DIR}/prerm;${LVU_DEBIAN_DIR}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/;/\\\\.git/")
include(CPack)

# --- Test: install into a scratch folder and check the layout ------------------------------
if(LVU_BUILD_TESTS AND UNIX)
  add_test(NAME package_install
           COMMAND ${CMAKE_COMMAND}
                   -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                   -DBINARY_DIR=${CMAKE_BINARY_DIR}
                   -DSCRATCH=${CMAKE_BINARY_DIR}/test-home/package_install
                   -P ${CMAKE_SOURCE_DIR}/cmake/CheckInstall.cmake)
  set_tests_properties(package_install PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")

  # The collector's service unit as systemd reads it (skipped without systemd-analyze).
  add_test(NAME package_service_unit
           COMMAND ${CMAKE_COMMAND}
                   -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                   -DLVU_READ=$<TARGET_FILE:lvu-read>
                   -DSCRATCH=${CMAKE_BINARY_DIR}/test-home/package_service_unit
                   -P ${CMAKE_SOURCE_DIR}/cmake/CheckServiceUnit.cmake)
  set_tests_properties(package_service_unit PROPERTIES
    TIMEOUT 120
    SKIP_REGULAR_EXPRESSION "systemd-analyze is not installed")
endif()
