# Installation into the system's plug-in folders and a Debian package of it
# (`make package`, or `cpack -G DEB` in the build tree).
#
#   /usr/lib/vst3/Varnolt.vst3        the VST3 bundle
#   /usr/lib/lv2/Varnolt.lv2          the LV2 bundle
#   /usr/bin/varnolt                  the command-line tool
#   /usr/bin/varnolt-standalone       the meter as a program of its own (ALSA, JACK)
#   /usr/lib/varnolt/varnolt-host     the VST3 host behind `varnolt check`
#
# The bundles are installed from build/bin, where every build leaves them
# complete (LV2 with its Turtle files), so what ships is what the tests load.
set(VARNOLT_VST3_DIR lib/vst3)
set(VARNOLT_LV2_DIR lib/lv2)
set(VARNOLT_LIBEXEC_DIR lib/varnolt)

install(DIRECTORY ${VARNOLT_OUT}/Varnolt.vst3 DESTINATION ${VARNOLT_VST3_DIR} USE_SOURCE_PERMISSIONS COMPONENT varnolt)
install(DIRECTORY ${VARNOLT_OUT}/Varnolt.lv2 DESTINATION ${VARNOLT_LV2_DIR} USE_SOURCE_PERMISSIONS COMPONENT varnolt)
install(TARGETS varnolt RUNTIME DESTINATION bin COMPONENT varnolt)
install(PROGRAMS ${VARNOLT_OUT}/varnolt-standalone DESTINATION bin COMPONENT varnolt)
install(TARGETS varnolt-host RUNTIME DESTINATION ${VARNOLT_LIBEXEC_DIR} COMPONENT varnolt)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/varnolt.desktop DESTINATION share/applications COMPONENT varnolt)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnolt)
set(CPACK_PACKAGE_VENDOR "QVR")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Stereo mastering meter: VST3 and LV2 plug-in, standalone program and command-line tool")
set(CPACK_PACKAGE_DESCRIPTION "Peak, RMS, VU, phase correlation, balance, DC and BS.1770 loudness with true peak, with an editor window and a remote meter page served over HTTP on the local network.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};varnolt;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "varnolt_${PROJECT_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QVR")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The standalone program loads libjack when it is there; ALSA needs nothing more.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjack-jackd2-0 | libjack0")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
