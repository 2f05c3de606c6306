# CLI11 (Debian's libcli11-dev), the command-line parser of the tool and the simulator:
# header-only, so that the static Windows build needs no library of it. The target tq_cli11
# carries its include folder. A cross build takes the host's headers: they are plain C++, but
# the host's include folder itself must not be searched before the target's (it holds the
# host's C library), so the headers are copied into the build tree.
find_path(TQ_CLI11_INCLUDE_DIR CLI/CLI.hpp
  HINTS ${TQ_HOST_INCLUDE_DIR} /usr/include
  NO_CMAKE_FIND_ROOT_PATH)
if(NOT TQ_CLI11_INCLUDE_DIR)
  message(FATAL_ERROR "CLI11 not found: install libcli11-dev (scripts/bootstrap)")
endif()
add_library(tq_cli11 INTERFACE)
if(CMAKE_CROSSCOMPILING)
  file(COPY ${TQ_CLI11_INCLUDE_DIR}/CLI DESTINATION ${CMAKE_BINARY_DIR}/cli11)
  target_include_directories(tq_cli11 SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/cli11)
else()
  target_include_directories(tq_cli11 SYSTEM INTERFACE ${TQ_CLI11_INCLUDE_DIR})
endif()
