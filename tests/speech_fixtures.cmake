# Random-weight speech models for tests and benchmarks, made at build time by
# scripts/make-test-whisper-model.mjs (no real weights are fetched). Targets
# that need them depend on `songloft_test_models` and find them in
# SONGLOFT_TEST_MODEL_DIR: "ggml-test.bin" (~8 MB, fast).
find_program(NODE_EXECUTABLE node REQUIRED)
set(SONGLOFT_TEST_MODEL_DIR "${CMAKE_BINARY_DIR}/test-models")
set(SONGLOFT_TEST_MODEL "${SONGLOFT_TEST_MODEL_DIR}/ggml-test.bin")
add_custom_command(
  OUTPUT "${SONGLOFT_TEST_MODEL}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${SONGLOFT_TEST_MODEL_DIR}"
  COMMAND ${NODE_EXECUTABLE} "${CMAKE_SOURCE_DIR}/scripts/make-test-whisper-model.mjs" "${SONGLOFT_TEST_MODEL}" --shape test
  DEPENDS "${CMAKE_SOURCE_DIR}/scripts/make-test-whisper-model.mjs"
  COMMENT "Writing the random-weight test speech model"
  VERBATIM)
add_custom_target(songloft_test_models ALL DEPENDS "${SONGLOFT_TEST_MODEL}")
