# The framework's core: the object base, media type records, the pointer list, the sample
# allocator and the worker thread with its command channel.
if(WIN32)
  telvoro_test(ObjectBaseTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ObjectBaseTest.cpp
    LIBS telvoro_framework
    TIMEOUT 60)
  telvoro_test(MediaTypeRecordTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MediaTypeRecordTest.cpp
            ${CMAKE_SOURCE_DIR}/tests/test_support/TaskMemorySpy.cpp
    LIBS telvoro_framework
    TIMEOUT 60)
  telvoro_test(PointerListTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PointerListTest.cpp
    LIBS telvoro_framework
    TIMEOUT 60)
  telvoro_test(SampleAllocatorTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SampleAllocatorTest.cpp
    LIBS telvoro_framework
    TIMEOUT 60)
  telvoro_test(WorkerThreadTest
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/WorkerThreadTest.cpp
    LIBS telvoro_framework
    TIMEOUT 60)
endif()
