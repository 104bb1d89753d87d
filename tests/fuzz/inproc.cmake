# halvex_inproc_library(name): the server in this process with its drives
# and loopback clients (inproc_server.hpp, session_input.hpp), for the fuzzer
# and the fault sessions.
function(halvex_inproc_library name)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  set(fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz)
  set(support ${CMAKE_SOURCE_DIR}/tests/support)
  add_library(${name} STATIC
    ${fuzz}/inproc_server.cpp ${fuzz}/loopback_client.cpp ${fuzz}/session_input.cpp
    ${fuzz}/client_calls.cpp
    ${support}/temp_drive.cpp ${support}/trace_capture.cpp ${support}/e2e/netns.cpp)
  target_include_directories(${name} PUBLIC ${fuzz} ${support} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PUBLIC hx_shell_app GTest::gtest Threads::Threads)
endfunction()
