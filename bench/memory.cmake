qv_bench(memory_bench ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp qv_video qv_storage)
# The stream workers load the face models from the program folder: the
# bench's folder gets the program's models, so the cameras are analysed.
add_dependencies(memory_bench program_files)
add_custom_command(TARGET memory_bench POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${QV_PROGRAM_DIR}/models $<TARGET_FILE_DIR:memory_bench>/models)
