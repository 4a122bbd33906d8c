#pragma once
// The schema batch run at every open, and the schema version it sets.

namespace velmora::store {

inline constexpr int kSchemaVersion = 1;

// Every statement is conditional; on an existing database it only turns the
// foreign keys on again for this connection. Must run outside a transaction.
extern const char* const kSchemaBatch;

// The full-text index's declaration as sqlite_master keeps it. A database
// whose index was declared otherwise (earlier releases: without prefix
// indexes) gets it rebuilt so at open; the schema version stays, as the
// index is read and written the same way by every release.
extern const char* const kFullTextTable;

}  // namespace velmora::store
