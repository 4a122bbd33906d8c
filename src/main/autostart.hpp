#pragma once
// The autostart entry: a command line that starts the program with
// "--autostart" when the user logs in. The shell's facility creates and
// removes it; the program itself only reads it and rewrites an entry of an
// earlier version that names the program without the argument.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::main {

// The shell's autostart facility (entry "velmora", arguments "--autostart").
// Failures are thrown as util::Failure with the facility's text.
class AutostartFacility {
 public:
  virtual ~AutostartFacility() = default;
  virtual bool is_enabled() = 0;
  virtual void enable() = 0;
  virtual void disable() = 0;
};

// The entry's command text as stored, read and written by the program itself.
class AutostartEntry {
 public:
  virtual ~AutostartEntry() = default;
  // None when there is no entry, or none that holds a command.
  virtual std::optional<std::string> read() = 0;
  // False when it cannot be written.
  virtual bool write(const std::string& command) = 0;
};

inline constexpr std::string_view kAutostartArgument = "--autostart";

// A command-line argument in double quotes, with '"', '`', '$' and '\'
// escaped by a backslash and '%' doubled (the form desktop entries read).
std::string quote_argument(std::string_view text);
// Undoes quote_argument's escapes inside a text whose outer quotes are gone.
std::string unescape_argument(std::string_view text);
// Leading and trailing double quotes removed.
std::string_view strip_quotes(std::string_view text);
// The entry's command for a program: the quoted path, then the arguments.
std::string autostart_command(const std::filesystem::path& program, std::span<const std::string_view> args);

using SamePath = std::function<bool(const std::filesystem::path&, const std::filesystem::path&)>;

// The path the entry's text names once its outer quotes are gone and its
// escapes undone.
std::filesystem::path entry_program(std::string_view text);

// True when an entry exists. An entry that names the running program without
// arguments is rewritten with "--autostart"; a failed rewrite is ignored.
bool normalize_autostart_entry(AutostartEntry& entry, const std::optional<std::filesystem::path>& program,
                               const SamePath& same_path);

// The start's autostart step (the setting is on and the data folder is the
// default one): keeps an existing entry, else enables one. Returns the toast
// text when enabling fails; a failing is-enabled question is thrown.
std::optional<std::string> ensure_autostart(AutostartEntry& entry, AutostartFacility& facility,
                                            const std::optional<std::filesystem::path>& program,
                                            const SamePath& same_path);

}  // namespace velmora::main
