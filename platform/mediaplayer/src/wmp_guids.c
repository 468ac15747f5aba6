/* The identifiers <wmp.h> declares, defined once: no import library carries them. */
#include <initguid.h>
#include <wmp.h>
