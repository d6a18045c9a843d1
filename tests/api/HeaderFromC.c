/* Telvoro.h must compile as C, since hosts written in C include it too. Each function's
 * declared type must also be exactly its pointer type's target; _Generic compares the types
 * without evaluating anything, so no symbol of the library is referenced. */
#include "api/Telvoro.h"

#define TELVORO_SAME_TYPE(function, proc) _Generic(&(function), proc : 1, default : 0)

_Static_assert(TELVORO_SAME_TYPE(Telvoro_Init, Telvoro_InitProc), "Telvoro_Init");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_InitStream, Telvoro_InitStreamProc),
               "Telvoro_InitStream");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_Start, Telvoro_StartProc), "Telvoro_Start");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_Stop, Telvoro_StopProc), "Telvoro_Stop");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_Uninit, Telvoro_UninitProc), "Telvoro_Uninit");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_SetSize, Telvoro_SetSizeProc), "Telvoro_SetSize");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_StartRecording, Telvoro_StartRecordingProc),
               "Telvoro_StartRecording");
_Static_assert(TELVORO_SAME_TYPE(Telvoro_StopRecording, Telvoro_StopRecordingProc),
               "Telvoro_StopRecording");
