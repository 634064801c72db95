# The Windows tests run under Wine through CTest: every test executable has
# the generated wine-run script as its emulator and its tests are listed when
# CTest starts (the executables cannot run while they are built). The Wine
# prefix of this build folder is made before CTest starts and its wineserver
# stopped afterwards by scripts/windows/test-wine.
find_program(PLV_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(PLV_WINE NAMES wine64 wine REQUIRED)
find_program(PLV_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(PLV_WINESERVER NAMES wineserver REQUIRED)
set(PLV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)

# Where the DLLs lie: the dependencies' bin/ and the MinGW run-time.
set(_plv_paths)
foreach(p IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND _plv_paths "${p}/bin")
endforeach()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _plv_rt OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_plv_rt "${_plv_rt}" DIRECTORY)
list(APPEND _plv_paths "${_plv_rt}" /usr/x86_64-w64-mingw32/lib)
set(PLV_WINEPATH)
foreach(p IN LISTS _plv_paths)
  string(REPLACE "/" "\\\\" p "Z:${p}")
  string(APPEND PLV_WINEPATH "${p};")
endforeach()
list(GET CMAKE_PREFIX_PATH 0 _plv_first)
string(REPLACE "/" "\\\\" PLV_QT_PLUGIN_PATH "Z:${_plv_first}/plugins")
# The tests left out under Wine (wine-left-out.txt) as one negative filter:
# the executables never list them, so CTest never runs them.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/wine-left-out.txt _plv_left REGEX "^[^#].*")
list(JOIN _plv_left ":" PLV_WINE_FILTER)
set(PLV_WINE_FILTER "-${PLV_WINE_FILTER}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/wine-left-out.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
set(PLV_DISCOVERY DISCOVERY_MODE PRE_TEST)
