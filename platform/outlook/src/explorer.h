#pragma once
// Outlook's explorer as the add-ins use it: a real window showing the "Menu Bar" as its menu,
// the current folder, the selection, and Office's command bars with their controls and events.

#include "objects.h"

namespace olstandin {

struct ExplorerData;

// The application's explorer, made in `kept` at the first call (its window belongs to the
// calling thread).
IDispatch* ActiveExplorer(const std::shared_ptr<StoreState>& state, std::shared_ptr<ExplorerData>& kept);

} // namespace olstandin
