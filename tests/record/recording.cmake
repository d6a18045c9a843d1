# Recording to AVI files: the writer against files in memory (and, on the host, read back by
# ffprobe), the bounded queue, and the recorder's thread.
telvoro_test(record_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AviWriterTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/RecordingQueueTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StreamRecorderTest.cpp
  LIBS telvoro_record
  TIMEOUT 120)
# The snapshots' BMP files: the last frame kept and written whole, and the one writer both
# snapshot kinds share (its temporary file and its refusal of a read-only target).
if(WIN32)
  telvoro_test(FrameSnapshotTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/FrameSnapshotTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/BitmapFileTest.cpp
    LIBS telvoro_record telvoro_test_server telvoro_test_support
    TIMEOUT 60)
endif()
