#pragma once
// The process start before the shell exists: the start mode, the autostart
// flag, the application identifier of a data folder, and the context built on
// a thread of its own.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "main/context.hpp"

namespace velmora::main {

// Only the second argument, exactly "--migrate-user-install", selects it.
bool is_migrate_only(std::span<const std::string> args);
// Any argument, the program path included, exactly "--autostart".
bool has_autostart_flag(std::span<const std::string> args);

// SipHash-1-3 with both keys 0.
uint64_t siphash13(std::string_view bytes);
// The hash of a data folder's text: its length as 8 little-endian bytes, then
// the bytes; lower-case hexadecimal without leading zeros.
std::string profile_hash(std::string_view folder);
// The context's identifier, or the profile identifier when VELMORA_DATA_DIR
// is set (to anything, also empty), so that each data folder runs once.
std::string application_identifier(std::string_view context_identifier, const std::optional<std::string>& data_dir_env);
// The data folder's own path, which the profile identifier is made from: the
// folder is made first when missing, so that every way of writing it (relative
// or empty, a trailing slash, "." and ".." segments, links) gives one path and
// a later start finds the running copy also where the folder cannot be locked.
// A folder that cannot be made is resolved as far as it exists.
std::string resolved_data_folder(const std::string& folder);

inline constexpr std::string_view kContextThreadFailure = "unable to create thread with 8MiB stack";

// Builds the context on a thread with an 8 MiB stack and waits for it. Throws
// util::Failure with kContextThreadFailure when the thread cannot be started,
// and with its own text when the context fails.
AppContext run_context_thread(const AssetTable& assets);

}  // namespace velmora::main
