#pragma once
// The outside libraries BipApi loads on first use: GoepImage (the GOEP functions by ordinal)
// and Imaging (thumbnails and pixel sizes). A library that cannot be loaded leaves its table
// null, which fails the call that needed it; tests install tables of their own.

#include "goep_interface.h"

namespace bip {

struct GoepApi {
    decltype(&GOEP_RegisterServer) registerServer;
    decltype(&GOEP_DeregisterServer) deregisterServer;
    decltype(&GOEP_ServerAbort) serverAbort;
    decltype(&GOEP_ServerAccept) serverAccept;
    decltype(&GOEP_ServerContinue) serverContinue;
    decltype(&GOEP_GetConnectionInfo) getConnectionInfo;
    decltype(&GOEP_ServerQueueHeader) serverQueueHeader;
    decltype(&GOEP_RegisterClient) registerClient;
    decltype(&GOEP_DeregisterClient) deregisterClient;
    decltype(&GOEP_Connect) connect;
    decltype(&GOEP_Disconnect) disconnect;
    decltype(&GOEP_Push) push;
    decltype(&GOEP_Pull) pull;
    decltype(&GOEP_ClientAbort) clientAbort;
    decltype(&GOEP_ClientContinue) clientContinue;
    decltype(&GOEP_TpConnect) tpConnect;
    decltype(&GOEP_TpDisconnect) tpDisconnect;
    decltype(&GOEP_ClientQueueHeader) clientQueueHeader;
};

// Imaging's two functions (platform/imaging's header describes them) and how its names are freed.
struct ImagingApi {
    wchar_t* (*retrieveThumbnail)(const wchar_t* imagePath, const wchar_t* thumbsFolder);
    int (*getPixelSize)(const wchar_t* imagePath, int* width, int* height);
    void (*freeName)(wchar_t* name);
};

// Null when GoepImage cannot be loaded or lacks an ordinal.
const GoepApi* Goep();
// Null when Imaging cannot be loaded.
const ImagingApi* Imaging();

// Tests: the tables to use instead of loading the libraries (null: load them).
void UseGoep(const GoepApi* api);
void UseImaging(const ImagingApi* api);

} // namespace bip
