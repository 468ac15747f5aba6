#pragma once
// The transfer dialogs' and handlers' strings: the program's text loader (its language
// library), else the string table of the running program.

#include <string>

std::wstring TransferText(unsigned id);
