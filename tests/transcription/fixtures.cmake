# Speech clips for the dictation engine's tests, spoken by espeak-ng and
# converted by sox to raw 32-bit float samples: 48 kHz stereo, as a
# microphone delivers them, and 16 kHz mono, as the detectors see them.
find_program(ESPEAK_NG espeak-ng REQUIRED)
find_program(SOX sox REQUIRED)
set(SONGLOFT_SPEECH_DIR "${CMAKE_BINARY_DIR}/speech-clips")
set(SONGLOFT_SPEECH_CLIPS)
foreach(clip IN ITEMS
    "phrase|Write the chorus again, with the rain on the window."
    "hello|Hello")
  string(REPLACE "|" ";" parts "${clip}")
  list(GET parts 0 name)
  list(GET parts 1 text)
  set(wav "${SONGLOFT_SPEECH_DIR}/${name}.wav")
  set(outputs "${SONGLOFT_SPEECH_DIR}/${name}_48k_stereo.f32" "${SONGLOFT_SPEECH_DIR}/${name}_16k.f32")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${SONGLOFT_SPEECH_DIR}"
    COMMAND ${ESPEAK_NG} -w "${wav}" "${text}"
    COMMAND ${SOX} "${wav}" -r 48000 -c 2 -e floating-point -b 32 -t raw "${SONGLOFT_SPEECH_DIR}/${name}_48k_stereo.f32"
    COMMAND ${SOX} "${wav}" -r 16000 -c 1 -e floating-point -b 32 -t raw "${SONGLOFT_SPEECH_DIR}/${name}_16k.f32"
    COMMENT "Speaking the test clip '${name}'"
    VERBATIM)
  list(APPEND SONGLOFT_SPEECH_CLIPS ${outputs})
endforeach()
add_custom_target(songloft_speech_clips DEPENDS ${SONGLOFT_SPEECH_CLIPS})

# The dictation benchmark (bench/dictation/run.sh builds and runs it); it
# plays the clips through the same fake microphone as the tests.
add_executable(dictation_bench EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/dictation/dictation_bench.cpp)
target_link_libraries(dictation_bench PRIVATE songloft_transcription)
set_target_properties(dictation_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

target_compile_definitions(transcription_tests PRIVATE SONGLOFT_CONFIDENT_MODEL="${SONGLOFT_CONFIDENT_MODEL}"
  SONGLOFT_CONFIDENT_TEXT="${SONGLOFT_CONFIDENT_TEXT}")
