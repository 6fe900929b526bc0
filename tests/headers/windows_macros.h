// Stands in for <windows.h> where there is none: the macro names it defines that a portable
// header might also use, defined the way Windows' headers define them (constants, function names
// that expand to their A variants, min/max as Microsoft's headers have them without NOMINMAX).
#pragma once

// System colour indexes.
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22

// Message boxes.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ICONSTOP 0x00000010L
#define MB_ICONERROR MB_ICONSTOP
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define MB_TASKMODAL 0x00002000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define IDOK 1
#define IDCANCEL 2

// Processes and the shell.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define STARTF_USESHOWWINDOW 0x00000001
#define STILL_ACTIVE ((unsigned long)0x00000103L)
#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

// Window messages and clipboard formats.
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYNEWPALETTE 0x030F
#define WM_USER 0x0400
#define CF_BITMAP 2
#define CF_DIB 8

// Function names, as a build without UNICODE has them.
#define CreateWindow CreateWindowA
#define DrawText DrawTextA
#define FindWindow FindWindowA
#define FormatMessage FormatMessageA
#define GetClassInfo GetClassInfoA
#define GetObject GetObjectA
#define MessageBox MessageBoxA
#define PostMessage PostMessageA
#define RegisterClass RegisterClassA
#define RegisterClipboardFormat RegisterClipboardFormatA
#define TextOut TextOutA
#define UnregisterClass UnregisterClassA

// Words and helpers.
#define interface struct
#define far
#define near
#define IN
#define OUT
#define ERROR 0
#define TRANSPARENT 1
#define OPAQUE 2
#define DELETE (0x00010000L)
#define RGB(r, g, b)                                                                    \
  ((unsigned long)(((unsigned char)(r) | ((unsigned short)((unsigned char)(g)) << 8)) | \
                   (((unsigned long)(unsigned char)(b)) << 16)))
#define min(a, b) (((a) < (b)) ? (a) : (b))
#define max(a, b) (((a) > (b)) ? (a) : (b))
