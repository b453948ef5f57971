# The Debian package (scripts/package): install rules for the program, its
# models and resources under share/quorvantel, the menu entry with icons made
# here from the project's badge, the man page, the copyright and changelog,
# and the systemd unit; CPack turns them into quorvantel_<version>_<arch>.deb.
include(GNUInstallDirs)

# Stand-ins for ImageMagick may come first on the PATH: use the distribution's.
find_program(QV_CONVERT convert PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(QV_GZIP gzip REQUIRED)

set(_qv_pkg ${CMAKE_BINARY_DIR}/packaging)
set(_qv_icon_sizes 16 22 24 32 48 64 128 256)
set(_qv_icons "")
foreach(_size IN LISTS _qv_icon_sizes)
  set(_icon ${_qv_pkg}/icons/${_size}x${_size}/quorvantel.png)
  add_custom_command(OUTPUT ${_icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_qv_pkg}/icons/${_size}x${_size}
    COMMAND ${QV_CONVERT} ${CMAKE_SOURCE_DIR}/resources/quorvantel_badge.png -resize ${_size}x${_size}
            -depth 8 -strip PNG32:${_icon}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/quorvantel_badge.png
    COMMENT "Icon ${_size}x${_size}")
  list(APPEND _qv_icons ${_icon})
  install(FILES ${_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()

# Man page and Debian changelog carry the project's version; both are
# installed compressed, without a time stamp so the package is reproducible.
configure_file(${CMAKE_SOURCE_DIR}/packaging/quorvantel.1 ${_qv_pkg}/quorvantel.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${_qv_pkg}/changelog.Debian @ONLY)
set(_qv_compressed ${_qv_pkg}/quorvantel.1.gz ${_qv_pkg}/changelog.Debian.gz)
add_custom_command(OUTPUT ${_qv_compressed}
  COMMAND ${QV_GZIP} -9nfk ${_qv_pkg}/quorvantel.1 ${_qv_pkg}/changelog.Debian
  DEPENDS ${_qv_pkg}/quorvantel.1 ${_qv_pkg}/changelog.Debian
  COMMENT "Compressing the man page and the changelog")
add_custom_target(package_files ALL DEPENDS ${_qv_icons} ${_qv_compressed})

install(TARGETS quorvantel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(_qv_share ${CMAKE_INSTALL_DATADIR}/quorvantel)
install(FILES ${_qv_yunet} DESTINATION ${_qv_share}/models RENAME face_detection_yunet.onnx)
install(FILES ${_qv_sface} DESTINATION ${_qv_share}/models RENAME face_recognition_sface.onnx)
install(FILES ${CMAKE_SOURCE_DIR}/resources/quorvantel.ico ${CMAKE_SOURCE_DIR}/resources/quorvantel_badge.png
        DESTINATION ${_qv_share}/resources)
# The demonstration camera's clip (tools/demo_clip), beside the resources.
install(FILES ${QV_DEMO_CLIP} DESTINATION ${_qv_share}/resources)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quorvantel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_qv_pkg}/quorvantel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${_qv_pkg}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvantel)
# Installed, not enabled: the site chooses the user (README, man page).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quorvantel@.service DESTINATION /lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvantel)
set(CPACK_PACKAGE_VENDOR Ostreline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video surveillance with face recognition and attendance")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvantel reads network cameras, webcams and video files, recognises enrolled\n"
    "people's faces, tracks them through zones drawn by the operator and keeps an\n"
    "attendance ledger. Every camera is recorded into rotating chunks under a disk\n"
    "cap, and attendance events are replicated to a cloud gateway. A systemd unit\n"
    "runs it without a window for a chosen system user.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first packaging of this version: quorvantel_<version>-1_<arch>.deb.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ostreline <support@ostreline.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ostreline.example/quorvantel")
# The run-time libraries (Qt, OpenCV, FFmpeg, SQLite, OpenSSL, curl) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Sound for the chimes goes through Qt's GStreamer back-end.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/build/package)
include(CPack)
