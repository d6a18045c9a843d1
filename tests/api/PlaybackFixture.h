#pragma once

#include <gtest/gtest.h>

#include "tests/api/HostWindow.h"
#include "tests/api/TelvoroLibrary.h"
#include "tools/stream_server/TestStreamServer.h"

// What a playback test through the exports begins and ends with: the library loaded and COM
// entered, the in-process stream server, the host's window of the given client size; at the
// end whatever playback is left is taken down and COM left, the lines that prints swallowed.
class PlaybackFixture : public testing::Test {
 protected:
  PlaybackFixture(int hostWidth, int hostHeight) : host(hostWidth, hostHeight) {}

  void SetUp() override {
    ASSERT_NE(library.Module(), nullptr) << "Telvoro.dll did not load";
    ASSERT_NE(host.Handle(), nullptr);
    ASSERT_EQ(library.Init(), 1);
  }

  void TearDown() override {
    testing::internal::CaptureStdout();
    library.Uninit();
    testing::internal::GetCapturedStdout();
  }

  TelvoroLibrary& library = TelvoroLibrary::Get();
  TestStreamServer server;
  HostWindow host;
};
