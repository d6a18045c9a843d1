# The frame tap's picture layouts and their conversion to BGRA: portable, so they run in the host
# builds and under Wine.
telvoro_test(picture_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PictureConverterTest.cpp
  LIBS telvoro_picture
  TIMEOUT 60)
