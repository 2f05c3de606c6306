# Fails when the core library refers to any Qt symbol or header.
file(STRINGS "${LIB}" hits REGEX "(_ZN[0-9]*Q[A-Z][A-Za-z]+|qt_assert|QObject)" LIMIT_COUNT 3)
if(hits)
  message(FATAL_ERROR "tqcore refers to Qt: ${hits}")
endif()
