#include "stack_fixture.h"
