# Build settings of the client: cipher keys and initialisation vectors, upload and social-login
# settings, the package id and the server hosts. They are CMake cache variables written into
# the generated header app/config/build_settings.h; nothing secret is a literal in the sources.
#
# The defaults are the demo configuration (the demo content is enciphered with these keys).
# A release build passes its own values (-DARTIFACT_SCRIPT_CIPHER_KEY=... and so on). The upload
# password and the social-login secret and client token default to empty: a client build has no
# use for them, and they are never logged.
#
# Included from app/CMakeLists.txt after artifact_app is defined.

set(ARTIFACT_BUNDLE_ID "com.velmora.ostrapane" CACHE STRING "Application package id")
set(ARTIFACT_FTP_PASSWORD "" CACHE STRING "Upload account password (tools only; empty in client builds)")
set(ARTIFACT_FTP_ADDRESS "127.0.0.1" CACHE STRING "Studio server host, used in batch mode")
set(ARTIFACT_QA_FTP_ADDRESS "127.0.0.1" CACHE STRING "Quality-assurance server host")
set(ARTIFACT_OUTSIDE_FTP_ADDRESS "127.0.0.1" CACHE STRING "Public server host, used by the client")
set(ARTIFACT_LIST_CIPHER_KEY "20240611" CACHE STRING "List and text cipher key: 8 ASCII digits")
set(ARTIFACT_LIST_CIPHER_IV "11060242" CACHE STRING "List and text cipher IV: 8 ASCII digits")
set(ARTIFACT_SCRIPT_CIPHER_KEY "3141592653589793" CACHE STRING "Script cipher key: 16 ASCII digits")
set(ARTIFACT_SCRIPT_CIPHER_IV "2718281828459045" CACHE STRING "Script cipher IV: 16 ASCII digits")
set(ARTIFACT_LOG_CIPHER_KEY "demologkey" CACHE STRING "Log cipher key text (its first 8 characters key DES)")
set(ARTIFACT_LOG_CIPHER_IV "0102030405060708" CACHE STRING "Log cipher IV: 8 bytes as 16 hex digits")
# The package version block's DES key and IV: Base64 texts of 8 bytes each. Package files
# written under other values cannot be read, so the package builder uses these same values.
# DES here keeps the block's format; it protects nothing.
set(ARTIFACT_PACKAGE_VERSION_DES_KEY "V0JCPwQ1cAs=" CACHE STRING "Package version block DES key: Base64 of 8 bytes")
set(ARTIFACT_PACKAGE_VERSION_DES_IV "Q7/ZwB1UcoE=" CACHE STRING "Package version block DES IV: Base64 of 8 bytes")
set(ARTIFACT_FACEBOOK_ID "100000000000001" CACHE STRING "Social-login application id")
set(ARTIFACT_FACEBOOK_NAME "Ostrapane" CACHE STRING "Product name shown by the social login")
set(ARTIFACT_FACEBOOK_KEY "" CACHE STRING "Social-login application secret (empty in client builds)")
set(ARTIFACT_FACEBOOK_CLIENT_TOKEN "" CACHE STRING "Social-login client token")
mark_as_advanced(ARTIFACT_FTP_PASSWORD ARTIFACT_FACEBOOK_KEY ARTIFACT_FACEBOOK_CLIENT_TOKEN)

function(_artifact_check_setting name pattern length)
  string(LENGTH "${${name}}" len)
  if(NOT len EQUAL ${length} OR NOT "${${name}}" MATCHES "${pattern}")
    message(FATAL_ERROR "${name} must be ${length} characters matching ${pattern}")
  endif()
endfunction()
_artifact_check_setting(ARTIFACT_LIST_CIPHER_KEY "^[0-9]+$" 8)
_artifact_check_setting(ARTIFACT_LIST_CIPHER_IV "^[0-9]+$" 8)
_artifact_check_setting(ARTIFACT_SCRIPT_CIPHER_KEY "^[0-9]+$" 16)
_artifact_check_setting(ARTIFACT_SCRIPT_CIPHER_IV "^[0-9]+$" 16)
_artifact_check_setting(ARTIFACT_LOG_CIPHER_IV "^[0-9A-Fa-f]+$" 16)
_artifact_check_setting(ARTIFACT_PACKAGE_VERSION_DES_KEY "^[A-Za-z0-9+/]+=$" 12)
_artifact_check_setting(ARTIFACT_PACKAGE_VERSION_DES_IV "^[A-Za-z0-9+/]+=$" 12)

# Free texts become C++ string literals: escape backslashes and quotes, refuse line breaks.
foreach(name ARTIFACT_BUNDLE_ID ARTIFACT_FTP_PASSWORD ARTIFACT_FTP_ADDRESS ARTIFACT_QA_FTP_ADDRESS
             ARTIFACT_OUTSIDE_FTP_ADDRESS ARTIFACT_LOG_CIPHER_KEY ARTIFACT_FACEBOOK_ID
             ARTIFACT_FACEBOOK_NAME ARTIFACT_FACEBOOK_KEY ARTIFACT_FACEBOOK_CLIENT_TOKEN)
  if("${${name}}" MATCHES "[\r\n]")
    message(FATAL_ERROR "${name} must not contain a line break")
  endif()
  string(REPLACE "\\" "\\\\" escaped "${${name}}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  set(${name}_LITERAL "${escaped}")
endforeach()

string(REGEX REPLACE "(..)" "0x\\1, " ARTIFACT_LOG_CIPHER_IV_BYTES "${ARTIFACT_LOG_CIPHER_IV}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/app/config/build_settings.h @ONLY)
target_include_directories(artifact_app PUBLIC ${PROJECT_BINARY_DIR}/generated)
