# Build settings of the game-server connection, written into the generated header
# net/config/command_settings.h. The default is the demo value; a release build passes the
# game server's own (-DARTIFACT_COMMAND_XOR_BYTE=...).
#
# Included from net/CMakeLists.txt after artifact_net is defined.

set(ARTIFACT_COMMAND_XOR_BYTE "0x5A" CACHE STRING
    "Command frame scramble byte, 0-255 (decimal or 0x hex); must equal the game server's")
if(ARTIFACT_COMMAND_XOR_BYTE MATCHES "^0[xX][0-9A-Fa-f][0-9A-Fa-f]?$")
  math(EXPR _xor_value "${ARTIFACT_COMMAND_XOR_BYTE}" OUTPUT_FORMAT DECIMAL)
elseif(ARTIFACT_COMMAND_XOR_BYTE MATCHES "^[0-9]+$" AND ARTIFACT_COMMAND_XOR_BYTE LESS_EQUAL 255)
  set(_xor_value "${ARTIFACT_COMMAND_XOR_BYTE}")
else()
  message(FATAL_ERROR "ARTIFACT_COMMAND_XOR_BYTE must be a number from 0 to 255")
endif()
set(ARTIFACT_COMMAND_XOR_BYTE_VALUE "${_xor_value}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/command_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/net/config/command_settings.h @ONLY)
target_include_directories(artifact_net PUBLIC ${PROJECT_BINARY_DIR}/generated)
