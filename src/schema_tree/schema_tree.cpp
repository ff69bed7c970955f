#include "schema_tree/schema_tree.hpp"

namespace cobble {

void SchemaTree::expand(const std::string& schema) {
  expanded_schemas.insert(schema);
}

}  // namespace cobble
