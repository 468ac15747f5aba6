#pragma once
#define IDR_ENDPOINT_SOURCE 101
