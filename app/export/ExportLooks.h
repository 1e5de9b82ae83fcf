#pragma once

#include "app/looks/LookSettings.h"

// The look settings an export draws with, copied from the project when the export starts and
// fixed for its length.
namespace corvinelle::movie {

using ExportLooks = looks::LookSettings;

}  // namespace corvinelle::movie
