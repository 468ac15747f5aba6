#pragma once
// Included before everything in a port-class driver's kernel build: the DDK base, then what
// mingw-w64's port-class and kernel-streaming headers take for granted from the WDK
// (DECLSPEC_NOTHROW, DECLSPEC_NOVTABLE, TCHAR, FLOAT and the wave-RT records that portcls.h
// names but never declares), then those headers.

#include "kernel/ddk_shim.h"

#ifndef DECLSPEC_NOTHROW
#define DECLSPEC_NOTHROW __declspec(nothrow)
#endif
#ifndef DECLSPEC_NOVTABLE
#define DECLSPEC_NOVTABLE
#endif
typedef WCHAR TCHAR;
typedef float FLOAT;
struct KSRTAUDIO_HWLATENCY;
struct KSRTAUDIO_HWREGISTER;

#include <portcls.h>
#include <ksmedia.h>
