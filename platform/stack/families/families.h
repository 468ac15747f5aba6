#pragma once
// The request families this simulator answers from the start.

#include "stack_sim/world.h"

#include <memory>

namespace stacksim {

std::unique_ptr<RequestFamily> MakeManagementEntityFamily();
std::unique_ptr<RequestFamily> MakeStackEventFamily();
std::unique_ptr<RequestFamily> MakeDeviceDatabaseFamily();

} // namespace stacksim
