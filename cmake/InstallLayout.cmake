# Where `cmake --install` and the packages put the viewer.
#
# The viewer reads dbconn.ini from the folder that holds its executable, so
# the executable gets a folder of its own:
#   Linux:   /opt/plumbline-viewer/plumbline-viewer, started through the
#            symlink /usr/bin/plumbline-viewer; desktop entry and icons under
#            /usr/share.
#   Windows: everything (executable, Qt and the other DLLs, dbconn.ini) in
#            the one installation folder, e.g. C:\Program Files\PlumbLineViewer.
#
# On Linux the destinations are relative to an install prefix of "/" (the
# default set here), so `cmake --install build` installs into the system and
# `DESTDIR=root cmake --install build` into a scratch root. A different
# --prefix moves the whole tree, symlink target included.
if(WIN32)
  set(PLV_INSTALL_APPDIR .)
else()
  if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Install prefix (opt/ and usr/ are below it)" FORCE)
  endif()
  set(PLV_INSTALL_APPDIR opt/plumbline-viewer)
  set(PLV_INSTALL_BINDIR usr/bin)
  set(PLV_INSTALL_DATADIR usr/share)
  set(PLV_INSTALL_DOCDIR usr/share/doc/plumbline-viewer)
endif()
