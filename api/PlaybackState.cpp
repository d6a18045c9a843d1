#include "api/PlaybackState.h"

// Constant-initialised: the record is all zero before any code of the library runs.
PlaybackState playbackState;
