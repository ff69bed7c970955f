// Reading a PostgreSQL database's user schemas, tables and views.
#pragma once

#include <string>
#include <string_view>

#include "brem/expected.hpp"
#include "cells/catalog.hpp"
#include "engine_pg/pg_connection.hpp"

namespace cobble {

// The catalog: one schema per schema with a relation, in server order. Inside
// the user's open transaction block it fails without querying anything, so
// that none of these queries can abort the user's transaction.
brem::Expected<Catalog, std::string> pg_load_catalog(PgConnection& conn);

}  // namespace cobble
