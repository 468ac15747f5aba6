#include "hcrp_fixture.h"
