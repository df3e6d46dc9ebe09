# Installing the program (`cmake --install`, any prefix) and its Debian
# packages (`make package`). Two components, one package each:
#   cli  linkvane-cli: the command-line tool with the static engine, the
#        template task (new and run --urls start from it), the help, the man
#        pages of the tool and the task file, the examples and the demo; Qt
#        Core and Network, MyHTML, SQLite and libpq, nothing graphical;
#   gui  linkvane: the window, the browser-engine module (Qt WebEngine), the
#        desktop entry, the file types, the icons and the AppStream metadata.
include(GNUInstallDirs)

set(doc_cli ${CMAKE_INSTALL_DATADIR}/doc/linkvane-cli)
set(doc_gui ${CMAKE_INSTALL_DATADIR}/doc/linkvane)

install(TARGETS linkvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/Help ${PROJECT_SOURCE_DIR}/data/Template
    DESTINATION ${CMAKE_INSTALL_DATADIR}/linkvane COMPONENT cli)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/examples/ DESTINATION ${doc_cli}/examples COMPONENT cli)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/demo DESTINATION ${doc_cli}/examples COMPONENT cli)

# Each package's copyright and changelog, the changelog compressed as Debian
# wants it.
set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
file(WRITE ${packaging_dir}/copyright
    "Linkvane\n${LINKVANE_HOMEPAGE}\n\n${licence_text}")
# The changelog's newest entry names the version being built.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/packaging/changelog.in changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^linkvane \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "data/packaging/changelog.in does not begin with version ${PROJECT_VERSION}: "
        "add an entry for it")
endif()
find_program(GZIP_PROGRAM gzip REQUIRED)
# Its maintainer's address is the support address the build is given.
configure_file(${PROJECT_SOURCE_DIR}/data/packaging/changelog.in ${packaging_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${packaging_dir}/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${packaging_dir}/changelog > ${packaging_dir}/changelog.gz
    DEPENDS ${packaging_dir}/changelog)
add_custom_target(linkvane_changelog ALL DEPENDS ${packaging_dir}/changelog.gz)
foreach(component cli gui)
    install(FILES ${packaging_dir}/copyright ${packaging_dir}/changelog.gz
        DESTINATION ${doc_${component}} COMPONENT ${component})
endforeach()

if(TARGET linkvane)
    install(TARGETS linkvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)
    # The window links the module; it finds it in the library folder.
    file(RELATIVE_PATH module_from_bin
        ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/linkvane)
    set_target_properties(linkvane PROPERTIES INSTALL_RPATH "$ORIGIN/${module_from_bin}")
    install(TARGETS linkvane_webengine LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/linkvane
        COMPONENT gui)

    set(desktop ${PROJECT_SOURCE_DIR}/data/desktop)
    install(FILES ${desktop}/org.example.linkvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT gui)
    install(FILES ${desktop}/linkvane.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        COMPONENT gui)
    configure_file(${desktop}/org.example.linkvane.metainfo.xml.in
        ${CMAKE_BINARY_DIR}/org.example.linkvane.metainfo.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/org.example.linkvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT gui)
    # The same picture as the About box's.
    install(FILES ${PROJECT_SOURCE_DIR}/src/gui/icons/linkvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT gui)
    install(FILES ${PROJECT_SOURCE_DIR}/src/gui/icons/linkvane.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps COMPONENT gui)
endif()

include(cmake/ManPages.cmake)
include(cmake/Completions.cmake)

# The Debian packages: their library dependencies are read off the installed
# programs and the module by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME linkvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Linkvane developers <${LINKVANE_SUPPORT_EMAIL}>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(TARGET linkvane)
    list(APPEND CPACK_COMPONENTS_ALL gui)
endif()
set(CPACK_DEBIAN_CLI_PACKAGE_NAME linkvane-cli)
set(CPACK_DEBIAN_GUI_PACKAGE_NAME linkvane)
# Description lines stay within 80 characters (the first is the synopsis).
set(CPACK_DEBIAN_CLI_DESCRIPTION "harvest hyperlinks from web pages (command-line tool)
Linkvane visits the pages a task names, picks the wanted links out of each
page with path expressions over the page's element tree, filters them and
stores them in text files or a database table (SQLite or PostgreSQL).
.
This package holds linkvane-cli, which runs tasks without a window with the
static engine (no scripts run), the manual and the examples. The window and
the browser engine that runs page scripts are in the package linkvane.")
set(CPACK_DEBIAN_GUI_DESCRIPTION "harvest hyperlinks from web pages (window and browser engine)
Linkvane visits the pages a task names, picks the wanted links out of each
page with path expressions over the page's element tree, filters them and
stores them in text files or a database table (SQLite or PostgreSQL).
.
This package holds the window, with its browser, the task dialogs and the
path workbench, and the browser engine (Qt WebEngine) that linkvane-cli uses
for --engine browser.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The module lies outside the usual library folders.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_FULL_LIBDIR}/linkvane)
# libpq is loaded at run time (when a PostgreSQL database is opened), so the
# package scan of linked libraries does not see it.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS libpq5)
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "linkvane-cli (= ${PROJECT_VERSION})")
# Open, View Result and the Help menu go through xdg-open.
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LINKVANE_HOMEPAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debug information stays in the build; the packages get lean programs.
set(CPACK_STRIP_FILES TRUE)
include(CPack)
