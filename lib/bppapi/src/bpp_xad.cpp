// The stack library's value decoder as BppApi exports it (ordinal 28): with the C linkage that
// bppapi/bpp_api.h declares, its registry left empty.
#include "bppapi/bpp_api.h"

#include "../../btcoreapi/src/xad_decode.cpp"
