# CPack: a Debian package on Linux, an NSIS installer on Windows, both of
# what the install() rules lay out (cmake/InstallLayout.cmake). The version
# is the one of project().
set(PLV_PACKAGE_MAINTAINER "Plumb-line viewer maintainers <plumbline-viewer@example.org>"
    CACHE STRING "Maintainer field of the packages: name <e-mail>")

set(CPACK_PACKAGE_NAME plumbline-viewer)
set(CPACK_PACKAGE_VENDOR "Plumb-line viewer developers")
set(CPACK_PACKAGE_CONTACT "${PLV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plumb-line displacement viewer for dam monitoring")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/dist CACHE PATH "Where cpack writes the packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build/;/build-.*/;/dist/")

if(WIN32)
  # The MSVC run-time libraries (vcruntime140.dll, msvcp140.dll and the
  # rest) beside the executable.
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${PLV_INSTALL_APPDIR})
  include(InstallRequiredSystemLibraries)

  set(CPACK_GENERATOR NSIS)
  # A 64-bit installer (NSIS's amd64-unicode target, which Debian's nsis
  # ships): it runs where the 64-bit program runs, also under a Wine with no
  # 32-bit part. The installer's own texts stay in Latin letters; the
  # program itself is unaffected.
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  set(CPACK_NSIS_PACKAGE_NAME "Plumb-line viewer (Talmira) ${PROJECT_VERSION}")
  set(CPACK_NSIS_DISPLAY_NAME "Plumb-line viewer (Talmira)")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "PlumbLineViewer")
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "PlumbLineViewer")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/app/resources/app.ico")
  set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/app/resources/app.ico")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "plumbline-viewer.exe")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_NSIS_MODIFY_PATH OFF)
  # Start menu entry: executable (without .exe) and the text shown.
  set(CPACK_PACKAGE_EXECUTABLES "plumbline-viewer" "Plumb-line viewer (Talmira)")
  # The uninstaller removes only the files it installed: the administrator's
  # dbconn.ini stays in the folder, also across an upgrade (which runs the
  # old uninstaller first).
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
  set(CPACK_DEBIAN_PACKAGE_NAME plumbline-viewer)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PLV_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Run-time libraries are found by dpkg-shlibdeps from the executable; Qt's
  # own Russian texts are recommended, not required.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The synopsis names the program in both its languages (the NSIS
  # installer above keeps the Latin-only summary); under 80 characters.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Plumb-line displacement viewer for dams (Графики смещений отвесов)")
  # Debian's control file has one Description field: the summary above,
  # then the long description with the English text and the Russian one
  # (CPack indents it and marks the blank lines).
  file(READ ${CMAKE_CURRENT_LIST_DIR}/deb/description _plv_description)
  string(STRIP "${_plv_description}" _plv_description)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${_plv_description}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/deb/description)

  # What Debian asks of every package: copyright, changelog, a manual page
  # for the command; gzip -n keeps the compressed files reproducible.
  set(_plv_deb_out ${CMAKE_BINARY_DIR}/deb)
  file(MAKE_DIRECTORY ${_plv_deb_out})
  foreach(pair "changelog;changelog.gz" "plumbline-viewer.1;plumbline-viewer.1.gz")
    list(GET pair 0 _src)
    list(GET pair 1 _dst)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/deb/${_src})
    execute_process(COMMAND gzip -9 -n -c ${CMAKE_CURRENT_LIST_DIR}/deb/${_src}
                    OUTPUT_FILE ${_plv_deb_out}/${_dst} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/deb/copyright ${_plv_deb_out}/changelog.gz DESTINATION ${PLV_INSTALL_DOCDIR})
  install(FILES ${_plv_deb_out}/plumbline-viewer.1.gz DESTINATION ${PLV_INSTALL_DATADIR}/man/man1)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/deb/lintian-overrides DESTINATION ${PLV_INSTALL_DATADIR}/lintian/overrides
          RENAME plumbline-viewer)
endif()

include(CPack)
