# Runs the client once and checks how it ended (ctest helper).
#   ARTIFACT, PACK   the two executables; WORK  a scratch folder, made afresh
#   ARGS             the client's arguments, separated by '|'
#   MAIN             optional: a Lua file packed into ${WORK}/shipped as the main module; the
#                    client runs in ${WORK}, so the module may leave marks there
#   SIGNAL           optional: run in the background and send this signal (send_signal.sh);
#                    READY a file to wait for first, QUITTING a file after which a second
#                    signal goes
#   STATUS           the exit status expected
#   OUTPUT, FORBID   regular expressions the output must and must not match
#   ABSENT           optional: a path that must not exist afterwards
# The client's temporary folders go below ${WORK}/tmp; none may be left there (except after a
# second signal, which ends the process at once).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tmp ${WORK}/shipped)
string(REPLACE "|" ";" ARGS "${ARGS}")
if(DEFINED MAIN)
  configure_file(${MAIN} ${WORK}/scripts/Logic/LuaArtifact.lua COPYONLY)
  execute_process(COMMAND ${PACK} scripts ${WORK}/scripts ${WORK}/shipped RESULT_VARIABLE packed)
  if(NOT packed EQUAL 0)
    message(FATAL_ERROR "artifact-pack exited with ${packed}")
  endif()
endif()
set(ENV{TMPDIR} ${WORK}/tmp)

if(DEFINED SIGNAL)
  execute_process(
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/send_signal.sh ${SIGNAL} ${WORK}/output "${READY}"
            "${QUITTING}" -- ${ARTIFACT} ${ARGS}
    WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE sent)
  file(READ ${WORK}/output output)
  if(NOT sent MATCHES "status=([0-9]+)")
    message(FATAL_ERROR "the signal run failed: ${sent}\n${output}")
  endif()
  set(status ${CMAKE_MATCH_1})
else()
  execute_process(COMMAND ${ARTIFACT} ${ARGS} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
endif()
message("${output}")

if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "artifact exited with ${status}, not ${STATUS}")
endif()
if(DEFINED OUTPUT AND NOT output MATCHES "${OUTPUT}")
  message(FATAL_ERROR "the output does not match '${OUTPUT}'")
endif()
if(DEFINED FORBID AND output MATCHES "${FORBID}")
  message(FATAL_ERROR "the output matches '${FORBID}'")
endif()
if(DEFINED ABSENT AND EXISTS ${ABSENT})
  message(FATAL_ERROR "${ABSENT} was created")
endif()
file(GLOB left ${WORK}/tmp/artifact-*)
if(left AND NOT QUITTING)
  message(FATAL_ERROR "temporary folders left behind: ${left}")
endif()
