# Recording to AVI files: the writer against files in memory (and, on the host, read back by
# ffprobe), the bounded queue, and the recorder's thread.
telvoro_test(record_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AviWriterTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/RecordingQueueTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StreamRecorderTest.cpp
  LIBS telvoro_record
  TIMEOUT 120)
