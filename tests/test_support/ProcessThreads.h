#pragma once

#include <windows.h>

#include <vector>

// The ids of this process's threads now, from a Toolhelp snapshot; empty when none can be had.
std::vector<DWORD> ProcessThreads();
