# The distribution's hardening flags (dpkg-buildflags with every hardening
# feature: stack protector and stack clash protection, fortified C library
# functions, format checks, relocations made read-only and bound at start)
# for the code the package ships: the executable and the libraries of this
# project linked into it. Optimisation and debug information keep following
# the build type, and source paths stay as they are for the debugger. The
# fortified functions need optimisation, so a Debug build goes without them.
option(PLV_HARDENING "Build the shipped code with the distribution's hardening flags (dpkg-buildflags)" ON)
if(PLV_HARDENING AND NOT WIN32)
  find_program(PLV_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${PLV_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE _plv_flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(_plv_flags UNIX_COMMAND "${_plv_flags}")
    list(FILTER _plv_flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
    set(_plv_${kind} ${_plv_flags})
  endforeach()
  set(_plv_compile ${_plv_CXXFLAGS})
  foreach(flag IN LISTS _plv_CPPFLAGS)
    list(APPEND _plv_compile "$<$<NOT:$<CONFIG:Debug>>:${flag}>")
  endforeach()
  foreach(target data analysis model chart output appcore plumbline-viewer)
    target_compile_options(${target} PRIVATE ${_plv_compile})
  endforeach()
  target_link_options(plumbline-viewer PRIVATE ${_plv_LDFLAGS})
  message(STATUS "Hardening flags: ${_plv_CPPFLAGS} ${_plv_CXXFLAGS} ${_plv_LDFLAGS}")
endif()
