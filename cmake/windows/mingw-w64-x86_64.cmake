# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (POSIX threads,
# so that std::thread, std::mutex and std::condition_variable work as on
# Linux). Used for the Windows dependencies and the viewer itself
# (scripts/package-windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_plv_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_plv_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_plv_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_plv_triplet}-windres)
set(CMAKE_AR ${_plv_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_plv_triplet}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${_plv_triplet}-objdump CACHE FILEPATH "")
# Libraries and headers only from the MinGW sysroot and the dependency
# folders on CMAKE_PREFIX_PATH / CMAKE_FIND_ROOT_PATH; programs (moc, uic,
# rcc of the host Qt) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_plv_triplet} ${PLV_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# file(GET_RUNTIME_DEPENDENCIES) reads the import tables with objdump.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${_plv_triplet}-objdump)
