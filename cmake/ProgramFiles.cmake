# Copies the program's run-time folders next to the executable so that a build
# folder is a complete program folder (models/, resources/).
add_custom_target(program_files ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_PROGRAM_DIR}/models ${QV_PROGRAM_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources ${QV_PROGRAM_DIR}/resources
  COMMENT "Copying models/ and resources/ beside the program")
if(EXISTS ${CMAKE_SOURCE_DIR}/assets/models)
  add_custom_command(TARGET program_files POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets/models ${QV_PROGRAM_DIR}/models)
endif()
add_dependencies(quorvantel program_files)
