// The one-line summary of a statement's result, as the status and the history show it.
#pragma once

#include <string>

#include "cells/query_result.hpp"

namespace cobble {

// "15 rows · 0.4 ms", "1000 rows+ · 12.0 ms" (truncated), "3 rows affected · 1.2 ms".
std::string summary(const QueryResult& result);

}  // namespace cobble
