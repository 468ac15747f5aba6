#include "roles/voice_agent.h"

namespace qxroles {

// Without COM there are no registered agents.
AgentCatalog* SystemAgentCatalog() { return nullptr; }

} // namespace qxroles
