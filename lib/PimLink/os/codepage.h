#pragma once
// PimLink's names for the suite's code-page conversion (code_page.h).

#include "code_page.h"

namespace pimos {

using codepage::kAnsiCodePage;
using codepage::MultiByteToWide;
using codepage::WideToMultiByte;

} // namespace pimos
