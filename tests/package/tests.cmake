# Tests beyond the per-module executables: the comparison with OpenCV's labelling, the consumers
# of the installed package, and the check of the shared library's exported symbols. Included at
# the end of tests/CMakeLists.txt.

if(TARGET SG_baseFunc_two_pass_label_vs_opencv_test AND TARGET lp_opencv::imgproc)
  target_link_libraries(SG_baseFunc_two_pass_label_vs_opencv_test PRIVATE lp_opencv::imgproc)
endif()

set(_lp_pkg_args
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${PROJECT_BINARY_DIR}
  -DWORK=${CMAKE_CURRENT_BINARY_DIR}/package -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
  -DCXX=${CMAKE_CXX_COMPILER} -DGENERATOR=${CMAKE_GENERATOR} -DSANITIZE=${LP_SANITIZE})
set(_lp_pkg_script ${CMAKE_CURRENT_SOURCE_DIR}/package/package_step.cmake)

add_test(NAME package.install COMMAND ${CMAKE_COMMAND} ${_lp_pkg_args} -DSTEP=install -P ${_lp_pkg_script})
set_tests_properties(package.install PROPERTIES FIXTURES_SETUP lp_installed LABELS package)
add_test(NAME package.find_package COMMAND ${CMAKE_COMMAND} ${_lp_pkg_args} -DSTEP=cmake -P ${_lp_pkg_script})
add_test(NAME package.pkg_config COMMAND ${CMAKE_COMMAND} ${_lp_pkg_args} -DSTEP=pkgconfig -P ${_lp_pkg_script})
set_tests_properties(package.find_package package.pkg_config PROPERTIES
  FIXTURES_REQUIRED lp_installed LABELS package RESOURCE_LOCK lp_package_prefix)
set_tests_properties(package.install PROPERTIES RESOURCE_LOCK lp_package_prefix)

add_test(NAME package.exports COMMAND ${CMAKE_COMMAND} ${_lp_pkg_args} -DSTEP=exports
         -DLIBRARY=$<TARGET_FILE:laserprofile> -P ${_lp_pkg_script})
set_tests_properties(package.exports PROPERTIES LABELS package)
