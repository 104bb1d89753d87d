# halvex_inproc_library(name): the server in this process with its drives
# and loopback clients (inproc_server.hpp, loopback_client.hpp,
# client_calls.hpp), for the fuzzer and the robustness suites.
function(halvex_inproc_library name)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  set(support ${CMAKE_SOURCE_DIR}/tests/support)
  add_library(${name} STATIC
    ${support}/inproc/inproc_server.cpp ${support}/inproc/loopback_client.cpp
    ${support}/inproc/client_calls.cpp
    ${support}/temp_drive.cpp ${support}/trace_capture.cpp ${support}/e2e/netns.cpp)
  target_include_directories(${name} PUBLIC ${support} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PUBLIC hx_shell_app GTest::gtest Threads::Threads)
endfunction()
