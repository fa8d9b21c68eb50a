# One step of the package tests, run with cmake -P:
#   -DSTEP=install     install the build tree BINARY_DIR into WORK/prefix
#   -DSTEP=cmake       configure, build and run the consumer project with find_package
#   -DSTEP=pkgconfig   compile and run the consumer with pkg-config --cflags --libs laserprofile
#   -DSTEP=exports     check that the shared library LIBRARY exports only operations declared
#                      in SOURCE_DIR/include
# SANITIZE (e.g. address,undefined) is passed on to the consumers so that they link against an
# instrumented library.

cmake_minimum_required(VERSION 3.22)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  message("${out}")
endfunction()

set(prefix ${WORK}/prefix)
set(san_flags "")
if(SANITIZE)
  set(san_flags -fsanitize=${SANITIZE})
endif()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${prefix})
  run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})
  foreach(f include/laserprofile/laserprofile.h ${LIBDIR}/cmake/laserprofile/laserprofileConfig.cmake
            ${LIBDIR}/pkgconfig/laserprofile.pc)
    if(NOT EXISTS ${prefix}/${f})
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  file(GLOB sonames ${prefix}/${LIBDIR}/liblaserprofile.so.*)
  if(NOT sonames)
    message(FATAL_ERROR "no versioned liblaserprofile.so.* in ${prefix}/${LIBDIR}")
  endif()

elseif(STEP STREQUAL "cmake")
  set(build ${WORK}/consumer-cmake)
  file(REMOVE_RECURSE ${build})
  string(REPLACE ";" " " flags "${san_flags}")
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${build} -G ${GENERATOR}
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
      "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
  run(${CMAKE_COMMAND} --build ${build})
  run(${build}/consumer)

elseif(STEP STREQUAL "pkgconfig")
  set(build ${WORK}/consumer-pkgconfig)
  file(REMOVE_RECURSE ${build})
  file(MAKE_DIRECTORY ${build})
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  execute_process(COMMAND pkg-config --cflags --libs laserprofile RESULT_VARIABLE rc
                  OUTPUT_VARIABLE pc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not find laserprofile in $ENV{PKG_CONFIG_PATH}")
  endif()
  separate_arguments(pc UNIX_COMMAND "${pc}")
  run(${CXX} -std=c++17 ${san_flags} ${SOURCE_DIR}/tests/package/consumer/main.cpp ${pc}
      -Wl,-rpath,${prefix}/${LIBDIR} -o ${build}/consumer)
  run(${build}/consumer)

elseif(STEP STREQUAL "exports")
  include(${SOURCE_DIR}/cmake/LaserprofileInstall.cmake)
  lp_exported_names(declared ${SOURCE_DIR}/include)
  execute_process(COMMAND nm -D --defined-only --demangle ${LIBRARY} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE symbols)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(bad)
  set(count 0)
  set(namespaced 0)
  foreach(l ${lines})
    # Function symbols only (T text, W weak, i indirect); data markers like _end are not code.
    if(NOT l MATCHES "^[0-9a-fA-F]+ [TWi] (.*)$")
      continue()
    endif()
    set(sym "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "\\(.*$" "" name "${sym}")
    # Qualified names are exported only when declared so (lp::name); nothing nested deeper.
    if(NOT name IN_LIST declared)
      list(APPEND bad "${sym}")
    endif()
    if(name MATCHES "^lp::")
      math(EXPR namespaced "${namespaced} + 1")
    endif()
    math(EXPR count "${count} + 1")
  endforeach()
  if(bad)
    string(REPLACE ";" "\n  " bad "${bad}")
    message(FATAL_ERROR "exported but not a public operation:\n  ${bad}")
  endif()
  if(count EQUAL 0)
    message(FATAL_ERROR "no exported function found in ${LIBRARY}")
  endif()
  set(declared_namespaced ${declared})
  list(FILTER declared_namespaced INCLUDE REGEX "^lp::")
  if(declared_namespaced AND namespaced EQUAL 0)
    message(FATAL_ERROR "none of the declared lp:: operations is exported from ${LIBRARY}")
  endif()
  message("${count} exported functions (${namespaced} in namespace lp), all declared in include/")

else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
