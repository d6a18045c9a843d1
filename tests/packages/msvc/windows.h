/* A stand-in for the Windows SDK's windows.h, for the consumer built with clang for the MSVC
 * ABI without the SDK: the types that Telvoro.h uses and the few system functions that the
 * consumer calls, declared as the SDK declares them. */
#ifndef TELVORO_CONSUMER_WINDOWS_H
#define TELVORO_CONSUMER_WINDOWS_H

typedef __SIZE_TYPE__ size_t;
typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef int BOOL;
typedef long LONG;
typedef const char* LPCSTR;
typedef void* HANDLE;
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HMENU__* HMENU;
typedef HINSTANCE HMODULE;
typedef __UINTPTR_TYPE__ WPARAM;
typedef __INTPTR_TYPE__ LPARAM;
typedef __INTPTR_TYPE__ LRESULT;
#ifndef __cplusplus
typedef unsigned short wchar_t;
#endif

typedef struct _GUID {
  unsigned long Data1;
  unsigned short Data2;
  unsigned short Data3;
  unsigned char Data4[8];
} GUID;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG;

#define NULL ((void*)0)
#define WINAPI __stdcall
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define PM_REMOVE 0x0001
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_VISIBLE 0x10000000L

#define WINBASEAPI __declspec(dllimport)
WINBASEAPI HANDLE WINAPI GetStdHandle(DWORD handle);
WINBASEAPI BOOL WINAPI WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written,
                                 void* overlapped);
WINBASEAPI int WINAPI lstrlenA(LPCSTR text);
WINBASEAPI LPCSTR WINAPI GetCommandLineA(void);
WINBASEAPI __declspec(noreturn) void WINAPI ExitProcess(UINT code);
WINBASEAPI void WINAPI Sleep(DWORD milliseconds);
WINBASEAPI DWORD WINAPI GetTickCount(void);
WINBASEAPI HMODULE WINAPI GetModuleHandleA(LPCSTR name);

WINBASEAPI HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style,
                                       int x, int y, int width, int height, HWND parent, HMENU menu,
                                       HINSTANCE instance, void* parameter);
WINBASEAPI BOOL WINAPI DestroyWindow(HWND window);
WINBASEAPI BOOL WINAPI PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove);
WINBASEAPI BOOL WINAPI TranslateMessage(const MSG* message);
WINBASEAPI LRESULT WINAPI DispatchMessageA(const MSG* message);
WINBASEAPI int __cdecl wsprintfA(char* buffer, LPCSTR format, ...);

#endif
