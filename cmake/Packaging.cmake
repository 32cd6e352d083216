# Installing Tarvin, and its Debian package (cpack -G DEB; scripts/make-deb.sh
# makes dist/tarvin_<version>_amd64.deb and runs lintian on it).
include(GNUInstallDirs)

set(TARVIN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TARVIN_APP_ID pl.tarvin.Tarvin)
# The SFTP client lives beside the program's private files; the program
# finds it there (../lib/tarvin from the program) when START has none.
set(TARVIN_CLIENT_INSTALL_DIR lib/tarvin)

install(TARGETS tarvin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Installed as a target (so that a stripping install strips it), then given
# the two names the transfer step looks for. Both are plain files: the
# program runs no client reached through a symbolic link.
install(TARGETS winscp3 RUNTIME DESTINATION ${TARVIN_CLIENT_INSTALL_DIR})
install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TARVIN_CLIENT_INSTALL_DIR}\")
    file(RENAME \"\${dir}/winscp3\" \"\${dir}/WinSCP3.com\")
    file(REMOVE \"\${dir}/WinSCP3.exe\")
    file(COPY_FILE \"\${dir}/WinSCP3.com\" \"\${dir}/WinSCP3.exe\")
")

# Menu entry, AppStream metadata, icon.
install(FILES ${TARVIN_PACKAGING_DIR}/${TARVIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${TARVIN_PACKAGING_DIR}/${TARVIN_APP_ID}.metainfo.xml
               ${CMAKE_BINARY_DIR}/packaging/${TARVIN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${TARVIN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${TARVIN_PACKAGING_DIR}/tarvin.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
set(TARVIN_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TARVIN_PACKAGING_OUTPUTS)
foreach(size IN LISTS TARVIN_ICON_SIZES)
    set(png ${CMAKE_BINARY_DIR}/packaging/icons/${size}/tarvin.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${TARVIN_PACKAGING_DIR}/tarvin.svg
        DEPENDS ${TARVIN_PACKAGING_DIR}/tarvin.svg VERBATIM)
    list(APPEND TARVIN_PACKAGING_OUTPUTS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The manual page and the package's documents, compressed as Debian wants
# them (no time stamp in the gzip header, so the package is reproducible).
configure_file(${TARVIN_PACKAGING_DIR}/tarvin.1 ${CMAKE_BINARY_DIR}/packaging/tarvin.1 @ONLY)
configure_file(${TARVIN_PACKAGING_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
foreach(doc tarvin.1 changelog)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${doc}.gz
        COMMAND ${GZIP} -9nf -k ${CMAKE_BINARY_DIR}/packaging/${doc}
        DEPENDS ${CMAKE_BINARY_DIR}/packaging/${doc} VERBATIM)
    list(APPEND TARVIN_PACKAGING_OUTPUTS ${CMAKE_BINARY_DIR}/packaging/${doc}.gz)
endforeach()
add_custom_target(tarvin_packaging_files ALL DEPENDS ${TARVIN_PACKAGING_OUTPUTS})
install(FILES ${CMAKE_BINARY_DIR}/packaging/tarvin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${TARVIN_PACKAGING_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvin)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zespół Tarvin <tarvin@tarvin.pl>")
set(CPACK_PACKAGE_VENDOR "Zespół Tarvin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monthly FK accounting data for the KVR collection system")
# CPack indents each line and turns the empty one into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarvin takes one month of a fire-service unit's accounting data out of its
finance-accounting system (FK: dBASE files of the DOS edition or a Firebird
database of the Windows edition), writes the state-of-accounts and budget-plan
statements, packs them with their MD5 digest and a semaphore file, and
uploads the package to the central KVR system by SFTP. It also writes an
account map of the FK chart of accounts.

The program has a Polish window and a batch mode for scheduled use.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# 7z packs the package; Firebird's embedded engine opens a local FK database
# of the Windows edition (the client library alone reaches only servers).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "p7zip-full, firebird3.0-server-core")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/dist)
include(CPack)
