# The text of a program's --help is its manual page (packaging/man/PROGRAM.1.in) rendered as
# plain text at build time by packaging/man2help.py, so that the two cannot drift apart:
#   tq_manual(TARGET PROGRAM FOLDER NAMESPACE)
# writes generated/FOLDER/Manual.h (NAMESPACE::kManual) for TARGET, included as
# "FOLDER/Manual.h".
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(tq_manual target program folder namespace)
  set(page ${CMAKE_SOURCE_DIR}/packaging/man/${program}.1.in)
  set(script ${CMAKE_SOURCE_DIR}/packaging/man2help.py)
  set(header ${CMAKE_BINARY_DIR}/generated/${folder}/Manual.h)
  add_custom_command(OUTPUT ${header}
    COMMAND ${Python3_EXECUTABLE} ${script} ${page} ${header} ${namespace}
    DEPENDS ${page} ${script} VERBATIM)
  target_sources(${target} PRIVATE ${header})
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
endfunction()
