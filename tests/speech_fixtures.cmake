# Random-weight speech models for tests and benchmarks, made at build time by
# scripts/make-test-whisper-model.mjs (no real weights are fetched). Targets
# that need them depend on `songloft_test_models` and find them in
# SONGLOFT_TEST_MODEL_DIR:
# - "ggml-test.bin" (~8 MB, fast): decodes to the token limit with every
#   temperature fall-back, the worst case;
# - "ggml-test-confident.bin" (same shape): says SONGLOFT_CONFIDENT_TEXT
#   whatever it hears and stops, so a pass costs one encoder run and a few
#   decoder steps, as a real model's pass on clear speech does.
find_program(NODE_EXECUTABLE node REQUIRED)
set(SONGLOFT_TEST_MODEL_DIR "${CMAKE_BINARY_DIR}/test-models")
set(SONGLOFT_TEST_MODEL "${SONGLOFT_TEST_MODEL_DIR}/ggml-test.bin")
set(SONGLOFT_CONFIDENT_MODEL "${SONGLOFT_TEST_MODEL_DIR}/ggml-test-confident.bin")
set(SONGLOFT_CONFIDENT_TEXT "hold the last line longer")
set(_songloft_model_script "${CMAKE_SOURCE_DIR}/scripts/make-test-whisper-model.mjs")
add_custom_command(
  OUTPUT "${SONGLOFT_TEST_MODEL}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${SONGLOFT_TEST_MODEL_DIR}"
  COMMAND ${NODE_EXECUTABLE} "${_songloft_model_script}" "${SONGLOFT_TEST_MODEL}" --shape test
  DEPENDS "${_songloft_model_script}"
  COMMENT "Writing the random-weight test speech model"
  VERBATIM)
add_custom_command(
  OUTPUT "${SONGLOFT_CONFIDENT_MODEL}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${SONGLOFT_TEST_MODEL_DIR}"
  COMMAND ${NODE_EXECUTABLE} "${_songloft_model_script}" "${SONGLOFT_CONFIDENT_MODEL}" --shape test
          --confident "${SONGLOFT_CONFIDENT_TEXT}"
  DEPENDS "${_songloft_model_script}"
  COMMENT "Writing the confident test speech model"
  VERBATIM)
add_custom_target(songloft_test_models ALL DEPENDS "${SONGLOFT_TEST_MODEL}" "${SONGLOFT_CONFIDENT_MODEL}")
