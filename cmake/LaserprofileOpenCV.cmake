# Finds the OpenCV modules the project uses and provides them as imported targets
# lp_opencv::core, lp_opencv::imgproc, lp_opencv::imgcodecs.
#
# Debian's libopencv-*-dev packages ship headers and libraries but no CMake config (that comes only
# with the libopencv-dev meta-package), so a config is used when present and the files are
# located directly otherwise. Installed with the package config so consumers find OpenCV too.

function(_lp_opencv_module name)
  if(TARGET lp_opencv::${name})
    return()
  endif()
  if(OpenCV_FOUND AND TARGET opencv_${name})
    add_library(lp_opencv::${name} INTERFACE IMPORTED)
    set_target_properties(lp_opencv::${name} PROPERTIES INTERFACE_LINK_LIBRARIES opencv_${name})
    set(LP_OPENCV_${name}_FOUND TRUE PARENT_SCOPE)
    return()
  endif()
  find_path(LP_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
  find_library(LP_OPENCV_${name}_LIBRARY NAMES opencv_${name})
  if(LP_OPENCV_INCLUDE_DIR AND LP_OPENCV_${name}_LIBRARY)
    add_library(lp_opencv::${name} UNKNOWN IMPORTED)
    set_target_properties(lp_opencv::${name} PROPERTIES
      IMPORTED_LOCATION "${LP_OPENCV_${name}_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${LP_OPENCV_INCLUDE_DIR}")
    if(NOT name STREQUAL "core")
      set_property(TARGET lp_opencv::${name} APPEND PROPERTY INTERFACE_LINK_LIBRARIES lp_opencv::core)
    endif()
    set(LP_OPENCV_${name}_FOUND TRUE PARENT_SCOPE)
  else()
    set(LP_OPENCV_${name}_FOUND FALSE PARENT_SCOPE)
  endif()
endfunction()

if(NOT DEFINED OpenCV_FOUND)
  find_package(OpenCV QUIET COMPONENTS core)
endif()
foreach(_m ${LP_OPENCV_MODULES})
  _lp_opencv_module(${_m})
endforeach()
