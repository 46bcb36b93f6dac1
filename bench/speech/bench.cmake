# Speech benchmarks (built on demand by bench/speech/run.sh, never by default):
# our verification and offline transcription, and whisper.cpp's own
# command-line tool from the same sources for comparison.
set(_songloft_wx "${SONGLOFT_WHISPER_DIR}/examples")
add_executable(bench_whisper_cli EXCLUDE_FROM_ALL
  "${_songloft_wx}/cli/cli.cpp"
  "${_songloft_wx}/common.cpp"
  "${_songloft_wx}/common-ggml.cpp"
  "${_songloft_wx}/common-whisper.cpp"
  "${_songloft_wx}/grammar-parser.cpp")
target_include_directories(bench_whisper_cli PRIVATE "${_songloft_wx}")
target_link_libraries(bench_whisper_cli PRIVATE whisper Threads::Threads)
target_compile_options(bench_whisper_cli PRIVATE -w)

add_executable(bench_speech EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/bench/speech/speech_bench.cpp")
target_link_libraries(bench_speech PRIVATE songloft_transcription)
set_target_properties(bench_whisper_cli bench_speech PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
