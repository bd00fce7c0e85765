# The Debian package: `cmake --build <build> --target package` makes tessarin_<version>_amd64.deb
# with both binaries, the desktop entry, the icon and a manual page for each binary.
# Dependencies on shared libraries are worked out from the binaries by dpkg-shlibdeps; the
# packages listed here are what the binaries load at run time without linking them (Qt's
# platform and image-format plugins, GStreamer's decoders for playback, the fallback font).

# Manual pages, with the version filled in, compressed as Debian expects.
foreach(page tessarin tessarin-cli)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
    COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/man/${page}.1
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1
    COMMENT "Compressing the manual page ${page}(1)")
  list(APPEND tessarin_man_pages ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(tessarin_man_pages ALL DEPENDS ${tessarin_man_pages})
install(FILES ${tessarin_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# What Debian asks of every package: the copyright in machine-readable form and the changelog
# (a native package's, compressed), both under /usr/share/doc/tessarin. The changelog's newest
# entry names the version being built.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog tessarin_changelog_head LIMIT_COUNT 1)
if(NOT tessarin_changelog_head MATCHES "^tessarin \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not for version ${PROJECT_VERSION}: ${tessarin_changelog_head}")
endif()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND gzip -9n < ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the package changelog")
add_custom_target(tessarin_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessarin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessarin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tessarin")
set(CPACK_PACKAGE_CONTACT "Tessarin developers <maintainers@tessarin.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compress and resize photos and videos, find duplicates")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Photo and video tool with a phone's shape\n Tessarin compresses photos (JPEG) and videos (H.264/AAC in MP4), resizes\n them and finds duplicate photos and videos in a folder-based photo library.\n tessarin-cli runs the same engines from a terminal, for scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav, gstreamer1.0-plugins-good, gstreamer1.0-plugins-base")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
