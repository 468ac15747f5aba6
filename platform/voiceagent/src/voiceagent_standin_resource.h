#pragma once

#define IDR_NAMED_AGENT 101
#define IDR_UNNAMED_AGENT 102
