#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/api/ApiTestHelpers.h"
#include "tests/api/HostWindow.h"
#include "tests/api/TelvoroLibrary.h"
#include "tools/stream_server/ServerScript.h"
#include "tools/stream_server/TestStreamServer.h"
#include "tools/stream_server/WireBuilder.h"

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

  // Offers `records`, answers the start request with `start`, and plays every offered stream in
  // the area (0, 0, width, height) of the host's window.
  void PlayOffered(const std::vector<StreamRecord>& records, const ServerScript& start, int width,
                   int height) {
    server.SetQueryScript(QueryScript(records));
    server.SetStartScript(start);
    int offered[TELVORO_MAX_STREAMS] = {};
    int count = 0;
    ASSERT_EQ(library.InitStream(offered, &count, "127.0.0.1", server.Port()), 0);
    ASSERT_EQ(library.Start(offered, count, host.Handle(), width, height), 0);
  }

  // The stream's figures in the record's latest version.
  TelvoroStreamStats Stats(int stream) {
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    EXPECT_EQ(library.GetStreamStats(stream, &stats), 0) << "stream " << stream;
    return stats;
  }

  TelvoroLibrary& library = TelvoroLibrary::Get();
  TestStreamServer server;
  HostWindow host;
};
