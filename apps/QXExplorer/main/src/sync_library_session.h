#pragma once
// The frame's session over sync.dll: what the frame's synchronisation commands and the close
// sequence ask of the library, through the entry points the program bound for the glue
// (`front_end_libraries.cpp`), so that one binding serves both. The bring-up makes it once the
// glue has started the library (the frame owns it as `m_pSync`).

#include "main_frame.h"

#include <memory>

namespace qxroles {
struct SyncLibrary;
}

// Null without a library.
std::unique_ptr<IQXSyncSession> MakeSyncLibrarySession(const qxroles::SyncLibrary* library);
