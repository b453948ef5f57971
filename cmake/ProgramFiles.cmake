# Copies the program's run-time folders next to the executable so that a build
# folder is a complete program folder (models/, resources/).
add_custom_target(program_files ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_PROGRAM_DIR}/models ${QV_PROGRAM_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources ${QV_PROGRAM_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets/models ${QV_PROGRAM_DIR}/models
  COMMENT "Copying models/ and resources/ beside the program")
add_dependencies(quorvantel program_files)
