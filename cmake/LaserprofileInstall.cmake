# Install-side settings of the shared library: its export list and the relocatable pkg-config
# file.
#
# The shared library exports exactly the operations declared with LP_EXPORT in include/.
# Hidden visibility already keeps our internals local, but the compiler still exports the
# instantiations of standard templates over built-in types (std::vector<int> members and the
# like). A linker version script generated from the public headers lists the exported names and
# makes everything else local. In script mode (cmake -P) this file only defines the name list
# helper, which the export check of the tests uses too.

# Names of every function declared with LP_EXPORT in the headers of include_dir. A header that
# opens `namespace lp {` declares its operations there: their names come qualified (lp::name).
function(lp_exported_names out include_dir)
  file(GLOB headers ${include_dir}/*.h)
  set(names)
  foreach(h ${headers})
    file(READ ${h} text)
    set(prefix "")
    if(text MATCHES "\nnamespace lp {")
      set(prefix "lp::")
    endif()
    string(REGEX MATCHALL "LP_EXPORT[^;{}()]*\\(" decls "${text}")
    foreach(d ${decls})
      if(d MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t\r\n]*\\($")
        if(CMAKE_MATCH_1 STREQUAL "__attribute__")  # the macro's own definition
          continue()
        endif()
        list(APPEND names ${prefix}${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE AND TARGET laserprofile)
  lp_exported_names(_lp_names ${PROJECT_SOURCE_DIR}/include)
  # Free functions mangle as _Z<length><name><parameters>, so the prefix selects every overload of
  # a public name and nothing in a namespace; those of namespace lp as _ZN2lp<length><name>E
  # <parameters>, which selects them and nothing nested deeper (lp::detail, lambdas).
  set(_lp_map "/* Generated from the LP_EXPORT declarations in include/. */\n{\n  global:\n")
  foreach(n ${_lp_names})
    if(n MATCHES "^lp::(.*)$")
      set(_lp_base ${CMAKE_MATCH_1})
      string(LENGTH ${_lp_base} _lp_len)
      string(APPEND _lp_map "    _ZN2lp${_lp_len}${_lp_base}E*;\n")
    else()
      string(LENGTH ${n} _lp_len)
      string(APPEND _lp_map "    _Z${_lp_len}${n}*;\n")
    endif()
  endforeach()
  string(APPEND _lp_map "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/laserprofile.map CONTENT "${_lp_map}" @ONLY)
  target_link_options(laserprofile PRIVATE -Wl,--version-script=${PROJECT_BINARY_DIR}/laserprofile.map)
  set_property(TARGET laserprofile APPEND PROPERTY LINK_DEPENDS ${PROJECT_BINARY_DIR}/laserprofile.map)
  file(GLOB _lp_headers ${PROJECT_SOURCE_DIR}/include/*.h)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_lp_headers})
endif()

# The pkg-config file finds its prefix from its own location, so the installed tree can be moved
# (or installed with cmake --install --prefix) without rewriting it.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  file(RELATIVE_PATH LP_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  string(REGEX REPLACE "/$" "" LP_PC_TO_PREFIX "${LP_PC_TO_PREFIX}")
endif()
