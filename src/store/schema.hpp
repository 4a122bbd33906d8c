#pragma once
// The schema batch run at every open, and the schema version it sets.

namespace velmora::store {

inline constexpr int kSchemaVersion = 1;

// Every statement is conditional; on an existing database it only turns the
// foreign keys on again for this connection. Must run outside a transaction.
extern const char* const kSchemaBatch;

}  // namespace velmora::store
