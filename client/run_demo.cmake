# Runs the client once on the demo with a fresh persistent folder (ctest helper).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/persistent ${WORK}/data)
execute_process(
  COMMAND ${ARTIFACT} --shipped ${SHIPPED} --persistent ${WORK}/persistent --data ${WORK}/data
          --content ${CONTENT} --frames 300 --debug
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "artifact exited with ${status}")
endif()
if(NOT EXISTS ${WORK}/persistent/Lua/Logic/LuaArtifact.lua)
  message(FATAL_ERROR "the shipped scripts were not copied into the persistent folder")
endif()
