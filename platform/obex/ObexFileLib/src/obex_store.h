#pragma once
// The store objects of the stand-in: the fixed record callers read, and what only the library
// keeps about each (its file, its progress callback).

#include "obex_file_lib.h"
#include "obex/obex_packet.h"

#include "file_replace.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace obexfile {

struct StoreState {
    std::wstring path;     // the local file, once opened or created
    FILE* file = nullptr;  // an opened file
    // A created file: written beside its place and put there when the store is closed, so a
    // transfer that fails leaves what was there before.
    std::unique_ptr<files::FileReplacement> incoming;
    bool created = false;  // the library made the file (and may delete it)
    bool pushSource = false; // opened as the caller's own object to send (mode 0): may be deleted
    ObStoreProgressCallback progress = nullptr;
    void* context = nullptr;
    uint32_t done = 0;
    std::string type;      // the TYPE the request named, with its NUL
    // created without a name: the file takes the record's name, in folder, when the store is
    // closed
    bool renameOnClose = false;
    std::wstring folder;
};

// The library's state of a live store; null for anything else.
StoreState* StateOf(ObStore store);
std::wstring NameOf(ObStore store);
uint32_t LengthOf(ObStore store);
void SetLength(ObStore store, uint32_t length);
// A received header's value as the header accessors give it: unicode text in the caller's
// byte order, anything else as sent.
std::vector<uint8_t> HostOrder(const obex::Header& header);
// Closes the store's file, keeping the record.
void CloseFile(ObStore store);
void ReportProgress(ObStore store, uint32_t more);
// The folder the store path leads to: the local directory and the levels appended below it.
std::wstring CurrentFolder();

// The server side's part in the store (obex_file_server.cpp): a store of the server's
// running request that could not be opened or created is refused with the code; a store
// that the library did not create is deleted only as the object of a DELETE request.
void NoteStoreFailure(ObStore store, uint8_t code);
uint8_t DeleteRequested(ObStore store);

} // namespace obexfile
