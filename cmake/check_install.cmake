# cmake -DBUILD=dir -DPREFIX=dir -P check_install.cmake: installs the build
# into an empty PREFIX and checks that every installed file is in place; the
# tests then run what it installed.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f bin/halvex bin/pelsin share/halvex/setup-disk/pelsin share/halvex/setup-disk/halvex
          share/halvex/setup-disk/HALVEX.INF share/halvex/setup-disk/halvex.txt
          share/halvex/setup-disk/halvex.wri)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${PREFIX}/${f}")
  endif()
endforeach()
