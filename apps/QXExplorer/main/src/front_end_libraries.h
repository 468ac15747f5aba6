#pragma once
// BipApi.dll, BppApi.dll and sync.dll from the program's folder, bound by ordinal (sync partly
// by name). A library or entry point that is missing keeps its front end off (traced); the
// program starts all the same. Tables a test installed first are kept.

void BindFrontEndLibraries();
