/* Telvoro.h must compile as C, since hosts written in C include it too. Each function's
 * declared type must also be exactly its pointer type's target; _Generic compares the types
 * without evaluating anything, so no symbol of the library is referenced. */
#include "api/Telvoro.h"

/* The & turns the function into a pointer to it, so the compared type does not rest on how a
   compiler treats a bare function name in _Generic. If that pointer type is compatible with proc
   the result is 1; any other type falls to default and gives 0 instead of a compile error, which
   leaves the message to the assertion. */
#define TELVORO_SAME_TYPE(function, proc) _Generic(&(function), proc : 1, default : 0)

/* A mismatch stops the build, and the string names the function at fault. A host that fetches an
   address at run time must cast it to the pointer type, and such a cast would hide the same
   mismatch. */
_Static_assert(TELVORO_SAME_TYPE(Telvoro_Init, Telvoro_InitProc), "Telvoro_Init");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_InitStream, Telvoro_InitStreamProc), "Telvoro_InitStream");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_Start, Telvoro_StartProc), "Telvoro_Start");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_Stop, Telvoro_StopProc), "Telvoro_Stop");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_Uninit, Telvoro_UninitProc), "Telvoro_Uninit");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_SetSize, Telvoro_SetSizeProc), "Telvoro_SetSize");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_StartRecording, Telvoro_StartRecordingProc),
               "Telvoro_StartRecording");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_StopRecording, Telvoro_StopRecordingProc),
               "Telvoro_StopRecording");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_OpenPlayback, Telvoro_OpenPlaybackProc),
               "Telvoro_OpenPlayback");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_StartPlayback, Telvoro_StartPlaybackProc),
               "Telvoro_StartPlayback");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_ResizePlayback, Telvoro_ResizePlaybackProc),
               "Telvoro_ResizePlayback");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_StopPlayback, Telvoro_StopPlaybackProc),
               "Telvoro_StopPlayback");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_ClosePlayback, Telvoro_ClosePlaybackProc),
               "Telvoro_ClosePlayback");
/* A struct passed by pointer counts only by its type, so a change to its fields passes unnoticed
   here. */
_Static_assert(TELVORO_SAME_TYPE(Telvoro_GetPlaybackStreamStats,
                                 Telvoro_GetPlaybackStreamStatsProc),
               "Telvoro_GetPlaybackStreamStats");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_SavePlaybackSnapshot, Telvoro_SavePlaybackSnapshotProc),
               "Telvoro_SavePlaybackSnapshot");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_SetPlaybackNotifyWindow,
                                 Telvoro_SetPlaybackNotifyWindowProc),
               "Telvoro_SetPlaybackNotifyWindow");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_StartPlaybackRecording,
                                 Telvoro_StartPlaybackRecordingProc),
               "Telvoro_StartPlaybackRecording");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_StopPlaybackRecording, Telvoro_StopPlaybackRecordingProc),
               "Telvoro_StopPlaybackRecording");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_SetPlaybackReconnect, Telvoro_SetPlaybackReconnectProc),
               "Telvoro_SetPlaybackReconnect");
/* The callback parameter is compared in depth: if its arguments changed in just one of the two
   declarations, this would fail. */
_Static_assert(TELVORO_SAME_TYPE(Telvoro_SetPlaybackFrameCallback,
                                 Telvoro_SetPlaybackFrameCallbackProc),
               "Telvoro_SetPlaybackFrameCallback");
/* Parameter names are no part of a type. Two int pointers such as width and height, swapped in one
   declaration, would still give 1, so the order of like parameters has to be checked by calling
   the function. */
_Static_assert(TELVORO_SAME_TYPE(Telvoro_GetPlaybackSnapshotSize,
                                 Telvoro_GetPlaybackSnapshotSizeProc),
               "Telvoro_GetPlaybackSnapshotSize");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_CopyPlaybackSnapshot, Telvoro_CopyPlaybackSnapshotProc),
               "Telvoro_CopyPlaybackSnapshot");
/* Pointers to char and to wchar_t are incompatible types, so a narrow path in one declaration and
   a wide one in the other gives 0. */
_Static_assert(TELVORO_SAME_TYPE(Telvoro_SaveSnapshotW, Telvoro_SaveSnapshotWProc),
               "Telvoro_SaveSnapshotW");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_StartRecordingW, Telvoro_StartRecordingWProc),
               "Telvoro_StartRecordingW");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_SavePlaybackSnapshotW, Telvoro_SavePlaybackSnapshotWProc),
               "Telvoro_SavePlaybackSnapshotW");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_StartPlaybackRecordingW,
                                 Telvoro_StartPlaybackRecordingWProc),
               "Telvoro_StartPlaybackRecordingW");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_GetPlaybackState, Telvoro_GetPlaybackStateProc),
               "Telvoro_GetPlaybackState");
/* Nothing here finds functions by itself: a new one goes unchecked until it has an assertion of
   its own. */
_Static_assert(TELVORO_SAME_TYPE(Telvoro_SetPlaybackKeepAspect, Telvoro_SetPlaybackKeepAspectProc),
               "Telvoro_SetPlaybackKeepAspect");
