# Tests beyond the per-module executables: the comparison with OpenCV's labelling, the consumers
# of the installed package, and the check of the shared library's exported symbols.

if(TARGET SG_baseFunc_two_pass_label_vs_opencv_test AND TARGET lp_opencv::imgproc)
  target_link_libraries(SG_baseFunc_two_pass_label_vs_opencv_test PRIVATE lp_opencv::imgproc)
endif()
