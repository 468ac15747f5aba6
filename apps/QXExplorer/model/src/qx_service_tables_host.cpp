#include "qx_service_tables.h"

ServiceValueReader RegistryServiceValueReader() { return nullptr; }
