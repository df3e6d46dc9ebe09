# Installing the program (`cmake --install`, any prefix) and its Debian
# package (`make package`): the programs in bin/, the browser-engine module
# in the library folder, the template and the help file in share/linkvane/,
# the desktop entry, the file types, the icons, the AppStream metadata and
# the man pages.
include(GNUInstallDirs)

install(TARGETS linkvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/Template ${PROJECT_SOURCE_DIR}/data/Help
    DESTINATION ${CMAKE_INSTALL_DATADIR}/linkvane)

if(TARGET linkvane)
    install(TARGETS linkvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The window links the module; it finds it in the library folder.
    file(RELATIVE_PATH module_from_bin
        ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/linkvane)
    set_target_properties(linkvane PROPERTIES INSTALL_RPATH "$ORIGIN/${module_from_bin}")
    install(TARGETS linkvane_webengine LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/linkvane)

    set(desktop ${PROJECT_SOURCE_DIR}/data/desktop)
    install(FILES ${desktop}/org.example.linkvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${desktop}/linkvane.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
    configure_file(${desktop}/org.example.linkvane.metainfo.xml.in
        ${CMAKE_BINARY_DIR}/org.example.linkvane.metainfo.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/org.example.linkvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    # The same picture as the About box's.
    install(FILES ${PROJECT_SOURCE_DIR}/src/gui/icons/linkvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${PROJECT_SOURCE_DIR}/src/gui/icons/linkvane.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
endif()

# Man pages made from the programs' own --help texts, so they cannot drift.
find_program(HELP2MAN_PROGRAM help2man)
if(HELP2MAN_PROGRAM)
    set(man_dir ${CMAKE_BINARY_DIR}/man)
    set(man_pages ${man_dir}/linkvane-cli.1)
    set(man_programs linkvane-cli)
    if(TARGET linkvane)
        list(APPEND man_pages ${man_dir}/linkvane.1)
        list(APPEND man_programs linkvane)
    endif()
    string(REPLACE ";" "," man_program_list "${man_programs}")
    add_custom_command(OUTPUT ${man_pages}
        COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN_PROGRAM} -DBIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
            -DOUT_DIR=${man_dir} -DPROGRAMS=${man_program_list}
            -P ${PROJECT_SOURCE_DIR}/cmake/ManPages.cmake
        DEPENDS ${man_programs} ${PROJECT_SOURCE_DIR}/cmake/ManPages.cmake
        COMMENT "Man pages from the programs' --help" VERBATIM)
    add_custom_target(manpages ALL DEPENDS ${man_pages})
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    message(STATUS "help2man not found: no man pages")
endif()

# The Debian package: its dependencies are read off the installed programs
# and the module by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME linkvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Linkvane developers <support@linkvane.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "harvests hyperlinks from web pages")
set(CPACK_PACKAGE_DESCRIPTION
    "Linkvane visits the pages a task names, picks the wanted links out of each page with
path expressions over the page's element tree, filters them and stores them in text
files or a database table (SQLite or PostgreSQL), in a window with a browser or from
the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The module lies outside the usual library folders.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_FULL_LIBDIR}/linkvane)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://linkvane.example.org/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debug information stays in the build; the package gets lean programs.
set(CPACK_STRIP_FILES TRUE)
include(CPack)
