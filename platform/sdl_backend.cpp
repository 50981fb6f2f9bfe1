/*
 * Declares makeBackend, which hands sole ownership of a Backend to its caller.
 */
#include "backend.h"

namespace korvel {
std::unique_ptr<Backend> makeBackend();
}
