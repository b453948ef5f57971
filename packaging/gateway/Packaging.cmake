# The quorvantel-gateway Debian package (scripts/package), a second package
# of the same build: the program, its page, the man page, the systemd unit,
# its system user and its settings file. Installed as the "gateway"
# component only (EXCLUDE_FROM_ALL keeps it out of the quorvantel package);
# CPackGatewayConfig.cmake in the build folder makes the package with
#   cpack --config CPackGatewayConfig.cmake
include(GNUInstallDirs)
find_program(QV_GZIP gzip REQUIRED)

set(_gw_src ${PROJECT_SOURCE_DIR}/packaging/gateway)
set(_gw_pkg ${CMAKE_BINARY_DIR}/packaging-gateway)
configure_file(${_gw_src}/quorvantel-gateway.8 ${_gw_pkg}/quorvantel-gateway.8 @ONLY)
configure_file(${_gw_src}/changelog ${_gw_pkg}/changelog.Debian @ONLY)
set(_gw_compressed ${_gw_pkg}/quorvantel-gateway.8.gz ${_gw_pkg}/changelog.Debian.gz)
add_custom_command(OUTPUT ${_gw_compressed}
  COMMAND ${QV_GZIP} -9nfk ${_gw_pkg}/quorvantel-gateway.8 ${_gw_pkg}/changelog.Debian
  DEPENDS ${_gw_pkg}/quorvantel-gateway.8 ${_gw_pkg}/changelog.Debian
  COMMENT "Compressing the gateway's man page and changelog")
add_custom_target(gateway_package_files ALL DEPENDS ${_gw_compressed})

set(_gw_install COMPONENT gateway EXCLUDE_FROM_ALL)
install(TARGETS quorvantel-gateway RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${_gw_install})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/gateway/web/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvantel-gateway/web
        ${_gw_install})
install(FILES ${_gw_pkg}/quorvantel-gateway.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 ${_gw_install})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_gw_pkg}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvantel-gateway ${_gw_install})
install(FILES ${_gw_src}/quorvantel-gateway.service DESTINATION /lib/systemd/system ${_gw_install})
install(FILES ${_gw_src}/sysusers.conf DESTINATION lib/sysusers.d RENAME quorvantel-gateway.conf ${_gw_install})
install(FILES ${_gw_src}/default DESTINATION /etc/default RENAME quorvantel-gateway ${_gw_install})

configure_file(${_gw_src}/CPackGatewayConfig.cmake.in ${CMAKE_BINARY_DIR}/CPackGatewayConfig.cmake @ONLY)
