# Scanners through Aravis (Debian libaravis-dev, whose pkg-config file also needs
# libusb-1.0-0-dev): the camera source and its tests against the simulated profile sensor.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ARAVIS REQUIRED IMPORTED_TARGET aravis-0.8)

set(LP_IO_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(laserprofile_camera STATIC ${LP_IO_DIR}/camera_format.cpp ${LP_IO_DIR}/camera_source.cpp)
set_target_properties(laserprofile_camera PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(laserprofile_camera PUBLIC ${LP_IO_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_options(laserprofile_camera PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${LP_WERROR}>:-Werror>)
# Aravis's headers are GLib's: they come in as system headers, outside our warning rules.
target_link_libraries(laserprofile_camera PRIVATE PkgConfig::ARAVIS)

if(LP_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_library(lp_fake_profiler STATIC ${LP_IO_DIR}/tests/fake_profiler.cpp)
  target_include_directories(lp_fake_profiler PUBLIC ${LP_IO_DIR}/tests ${PROJECT_SOURCE_DIR}/include)
  target_compile_definitions(lp_fake_profiler PRIVATE LP_IO_TEST_DATA="${LP_IO_DIR}/tests/data")
  target_compile_options(lp_fake_profiler PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${LP_WERROR}>:-Werror>)
  target_link_libraries(lp_fake_profiler PUBLIC PkgConfig::ARAVIS)

  add_executable(io_camera_source_test ${LP_IO_DIR}/tests/camera_source_test.cpp)
  target_compile_options(io_camera_source_test PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${LP_WERROR}>:-Werror>)
  target_link_libraries(io_camera_source_test PRIVATE laserprofile_camera lp_fake_profiler GTest::gtest)
  gtest_discover_tests(io_camera_source_test TEST_PREFIX "io." DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS io TIMEOUT 120)
endif()
