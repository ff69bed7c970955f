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
// that none of these queries can abort the user's transaction. The queries of
// many relations are in flight at once, answered in the order sent, so the
// round trips do not add up with the relations; a failure part-way leaves the
// connection as usable as before the read.
brem::Expected<Catalog, std::string> pg_load_catalog(PgConnection& conn);

// The catalog queries: the relations, then per relation ($1 schema, $2 name) its
// primary-key columns, columns, foreign keys and index columns.
//
// Every relation, operator and function in them is named with its schema.
// The catalog is read as whoever connects, in a database whose owner may
// define operators and functions in a schema on its search path, or put that
// schema before pg_catalog for every session (ALTER DATABASE ... SET
// search_path); a bare name would then call the owner's code instead of the
// built-in one. information_schema's columns are of its own domains
// (sql_identifier, character_data), for which pg_catalog has no operator of
// exactly those types, so even the usual search path prefers the owner's.
inline constexpr const char* kPgRelationsQuery =
    "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE "
    "table_schema OPERATOR(pg_catalog.<>) 'pg_catalog' AND table_schema "
    "OPERATOR(pg_catalog.<>) 'information_schema' ORDER BY table_schema, table_name";
inline constexpr const char* kPgPrimaryKeyQuery =
    "SELECT kcu.column_name FROM information_schema.table_constraints tc JOIN "
    "information_schema.key_column_usage kcu ON tc.constraint_name OPERATOR(pg_catalog.=) "
    "kcu.constraint_name AND tc.constraint_schema OPERATOR(pg_catalog.=) kcu.constraint_schema "
    "WHERE tc.constraint_type OPERATOR(pg_catalog.=) 'PRIMARY KEY' AND tc.table_schema "
    "OPERATOR(pg_catalog.=) $1 AND tc.table_name OPERATOR(pg_catalog.=) $2";
inline constexpr const char* kPgColumnsQuery =
    "SELECT column_name, data_type, is_nullable, column_default FROM "
    "information_schema.columns WHERE table_schema OPERATOR(pg_catalog.=) $1 AND table_name "
    "OPERATOR(pg_catalog.=) $2 ORDER BY ordinal_position";
inline constexpr const char* kPgForeignKeysQuery =
    "SELECT kcu.column_name, ccu.table_name, ccu.column_name FROM "
    "information_schema.table_constraints tc JOIN information_schema.key_column_usage kcu ON "
    "tc.constraint_name OPERATOR(pg_catalog.=) kcu.constraint_name AND tc.constraint_schema "
    "OPERATOR(pg_catalog.=) kcu.constraint_schema JOIN "
    "information_schema.constraint_column_usage ccu ON ccu.constraint_name "
    "OPERATOR(pg_catalog.=) tc.constraint_name AND ccu.constraint_schema "
    "OPERATOR(pg_catalog.=) tc.constraint_schema WHERE tc.constraint_type "
    "OPERATOR(pg_catalog.=) 'FOREIGN KEY' AND tc.table_schema OPERATOR(pg_catalog.=) $1 AND "
    "tc.table_name OPERATOR(pg_catalog.=) $2";
inline constexpr const char* kPgIndexesQuery =
    "SELECT i.relname, ix.indisunique, a.attname FROM pg_catalog.pg_class t JOIN "
    "pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) t.relnamespace JOIN "
    "pg_catalog.pg_index ix ON t.oid OPERATOR(pg_catalog.=) ix.indrelid JOIN "
    "pg_catalog.pg_class i ON i.oid OPERATOR(pg_catalog.=) ix.indexrelid JOIN "
    "pg_catalog.pg_attribute a ON a.attrelid OPERATOR(pg_catalog.=) t.oid AND a.attnum "
    "OPERATOR(pg_catalog.=) ANY(ix.indkey) WHERE n.nspname OPERATOR(pg_catalog.=) $1 AND "
    "t.relname OPERATOR(pg_catalog.=) $2 ORDER BY i.relname, "
    "pg_catalog.array_position(ix.indkey, a.attnum)";

// The row count of a table (pg_catalog's count): its name and its schema's put
// into the text, quoted.
std::string pg_count_query(std::string_view schema, std::string_view table);

}  // namespace cobble
