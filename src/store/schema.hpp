#pragma once
// What every open runs on the connection: its pragmas, the schema and the
// schema version the schema sets.

namespace velmora::store {

inline constexpr int kSchemaVersion = 1;

// Foreign keys on for this connection, and the write-ahead log. Neither can
// change inside a transaction, so they run first, on their own.
extern const char* const kConnectionPragmas;

// Tables, indexes and triggers, each conditional, then the schema version.
// Runs inside the opening transaction, together with the rows a new database
// starts with; on an existing database it changes nothing.
extern const char* const kSchema;

// The full-text index's declaration as sqlite_master keeps it. A database
// whose index was declared otherwise (earlier releases: without prefix
// indexes) gets it rebuilt so at open; the schema version stays, as the
// index is read and written the same way by every release.
extern const char* const kFullTextTable;

}  // namespace velmora::store
