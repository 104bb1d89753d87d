# The setup disk: build/setup-disk holds the installer pelsin, its script
# HALVEX.INF and the files the script copies (the server halvex and the two
# documents telling how to use it). The installer treats its own folder as
# drive A:.
set(HALVEX_SETUP_DISK ${CMAKE_BINARY_DIR}/setup-disk)
set(setup_disk_files
  ${CMAKE_SOURCE_DIR}/src/setup/disk/HALVEX.INF
  ${CMAKE_SOURCE_DIR}/src/setup/disk/halvex.txt
  ${CMAKE_SOURCE_DIR}/src/setup/disk/halvex.wri)
add_custom_command(
  OUTPUT ${HALVEX_SETUP_DISK}/.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HALVEX_SETUP_DISK}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pelsin> $<TARGET_FILE:halvex> ${setup_disk_files}
          ${HALVEX_SETUP_DISK}
  COMMAND ${CMAKE_COMMAND} -E touch ${HALVEX_SETUP_DISK}/.stamp
  DEPENDS pelsin halvex ${setup_disk_files}
  COMMENT "Laying out the setup disk in ${HALVEX_SETUP_DISK}")
add_custom_target(setup_disk ALL DEPENDS ${HALVEX_SETUP_DISK}/.stamp)
