/* The few Windows types that Telvoro.h names, so that a program of the Linux build can include
 * the header to print its layout (HeaderLayout.c). Pointers and 32-bit integers, as on Windows;
 * the calling convention means nothing there. */
#ifndef TELVORO_POSIX_WINDOWS_H
#define TELVORO_POSIX_WINDOWS_H

#include <stddef.h> /* wchar_t */

typedef struct HWND__* HWND;
typedef unsigned int UINT;
typedef struct _GUID {
  unsigned int Data1;
  unsigned short Data2;
  unsigned short Data3;
  unsigned char Data4[8];
} GUID;
#define __cdecl

#endif
