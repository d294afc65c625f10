/*
 * Defines the trace category, whose debug lines show by default only in development builds.
 */
#include "services/client_module/session_trace.hpp"

namespace lumora {

#ifdef LUMORA_DEVELOPMENT_BUILD
Q_LOGGING_CATEGORY(sessionTrace, "lumora.session.trace", QtDebugMsg)
#else
Q_LOGGING_CATEGORY(sessionTrace, "lumora.session.trace", QtInfoMsg)
#endif

} // namespace lumora
