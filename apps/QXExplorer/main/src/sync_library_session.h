#pragma once
// The frame's session over sync.dll: what the frame's synchronisation commands and the close
// sequence ask of the library. The synchronisation glue makes it when it brings the library up
// (the frame owns it as `m_pSync`).

#include "main_frame.h"

#include <memory>

std::unique_ptr<IQXSyncSession> MakeSyncLibrarySession();
