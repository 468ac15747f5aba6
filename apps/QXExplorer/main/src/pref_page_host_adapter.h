#pragma once
// The program's answers to the settings pages (qx_pref_page_host.h), installed with the frame.

#include "qx_pref_page_host.h"

void InstallPrefPageHost();
