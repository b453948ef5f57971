# Copies the program's run-time folders next to the executable so that a build
# folder is a complete program folder (models/, resources/).
#
# Face models: the official files fetched by scripts/fetch-models into
# assets/models/downloaded/ are used when present and their SHA-256 matches;
# otherwise the bundled files are. The recogniser always lands under the name
# the program loads, models/face_recognition_sface.onnx.
set(_qv_models_src ${CMAKE_SOURCE_DIR}/assets/models)
set(_qv_fetched ${_qv_models_src}/downloaded)
set(_qv_sface_sha256 0ba9fbfa01b5270c96627c4ef784da859931e02f04419c829e83484087c34e79)
set(_qv_yunet_sha256 50ef07f702a31741ca46a4c0d947773b64143b9362780237bf0d427d6c79bab7)

# qv_verified_model(<out-var> <candidate> <sha256> <fallback>): the candidate
# when it exists and verifies, else the fallback.
function(qv_verified_model out candidate sha256 fallback)
  set(_chosen ${fallback})
  if(EXISTS ${candidate})
    file(SHA256 ${candidate} _actual)
    if(_actual STREQUAL sha256)
      set(_chosen ${candidate})
    else()
      message(WARNING "[models] ${candidate} does not match its SHA-256; using ${fallback}")
    endif()
  endif()
  set(${out} ${_chosen} PARENT_SCOPE)
endfunction()

qv_verified_model(_qv_yunet ${_qv_fetched}/face_detection_yunet.onnx ${_qv_yunet_sha256}
                  ${_qv_models_src}/face_detection_yunet.onnx)
qv_verified_model(_qv_sface ${_qv_fetched}/face_recognition_sface.onnx ${_qv_sface_sha256}
                  ${_qv_models_src}/face_recognition_mobilefacenet.onnx)
if(_qv_sface STREQUAL ${_qv_fetched}/face_recognition_sface.onnx)
  message(STATUS "[models] Face recogniser: official SFace (assets/models/downloaded)")
else()
  message(STATUS "[models] Face recogniser: bundled MobileFaceNet installed as face_recognition_sface.onnx "
                 "(official SFace not fetched; run scripts/fetch-models where the internet is reachable)")
endif()
# Re-run the choice when a fetched file changes (scripts/fetch-models tells
# the user to re-run cmake after the first download).
foreach(_qv_file IN ITEMS ${_qv_fetched}/face_detection_yunet.onnx ${_qv_fetched}/face_recognition_sface.onnx)
  if(EXISTS ${_qv_file})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_qv_file})
  endif()
endforeach()

add_custom_target(program_files ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QV_PROGRAM_DIR}/models ${QV_PROGRAM_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources ${QV_PROGRAM_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_qv_yunet} ${QV_PROGRAM_DIR}/models/face_detection_yunet.onnx
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_qv_sface} ${QV_PROGRAM_DIR}/models/face_recognition_sface.onnx
  COMMENT "Copying models/ and resources/ beside the program")
add_dependencies(quorvantel program_files)
