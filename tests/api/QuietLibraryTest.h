#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "tests/api/TelvoroLibrary.h"

// What a test of playbacks by handle begins and ends with: the library loaded and entered, its
// lines switched off so that what the test prints, its failures among them, stays readable; at
// the end every playback the test left open is closed by the library's Uninit.
class QuietLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library.Module(), nullptr) << "Telvoro.dll did not load";
    SetEnvironmentVariableA("TELVORO_LOG", "off");
    ASSERT_EQ(library.Init(), 1);
  }

  void TearDown() override { library.Uninit(); }

  // The stream's figures as the playback reports them now.
  TelvoroStreamStats Stats(TelvoroPlayback playback, int stream) {
    TelvoroStreamStats stats = {};
    stats.cbSize = sizeof stats;
    EXPECT_EQ(library.GetPlaybackStreamStats(playback, stream, &stats), 0) << "stream " << stream;
    return stats;
  }

  uint64_t Delivered(TelvoroPlayback playback, int stream) {
    return Stats(playback, stream).framesDelivered;
  }

  TelvoroLibrary& library = TelvoroLibrary::Get();
};
