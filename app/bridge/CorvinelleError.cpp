/*
 * Builds the error so that what() returns the given description.
 */
#include "app/bridge/CorvinelleError.h"

namespace corvinelle {

Error::Error(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

}  // namespace corvinelle
