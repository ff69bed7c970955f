// Running one SQL text on a MySQL connection.
#pragma once

#include <string>
#include <string_view>

#include "brem/expected.hpp"
#include "cells/query_result.hpp"
#include "engine_mysql/mysql_connection.hpp"

namespace cobble {

// Sends the trimmed text as one text-protocol query and streams the first
// result set's rows under the result limits. Whatever is left, rows past the
// limits and further result sets alike, is read and discarded before it
// returns, so the connection is ready for the next statement; an error of a
// later statement fails the run. A blank text gives the empty result without
// contacting the server.
brem::Expected<QueryResult, std::string> mysql_run(MysqlConnection& connection,
                                                   std::string_view sql);

}  // namespace cobble
