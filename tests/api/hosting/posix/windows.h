/* The few Windows types that Telvoro.h names, so that a program of the Linux build can include
 * the header to print its layout (HeaderLayout.c). Pointers and 32-bit integers, as on Windows;
 * the calling convention means nothing there. */
#ifndef TELVORO_POSIX_WINDOWS_H
#define TELVORO_POSIX_WINDOWS_H

typedef struct HWND__* HWND;
typedef unsigned int UINT;
#define __cdecl

#endif
