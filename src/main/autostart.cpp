#include "main/autostart.hpp"

#include "util/failure.hpp"

namespace velmora::main {

std::string quote_argument(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::string unescape_argument(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool escaped = i + 1 < text.size() &&
                   ((c == '\\' && std::string_view("\"`$\\").find(text[i + 1]) != std::string_view::npos) ||
                    (c == '%' && text[i + 1] == '%'));
    if (escaped) c = text[++i];
    out += c;
  }
  return out;
}

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

std::string autostart_command(const std::filesystem::path& program, std::span<const std::string_view> args) {
  std::string out = quote_argument(program.string());
  for (auto a : args) {
    out += ' ';
    out += a;
  }
  return out;
}

std::filesystem::path entry_program(std::string_view text) { return unescape_argument(strip_quotes(text)); }

bool normalize_autostart_entry(AutostartEntry& entry, const std::optional<std::filesystem::path>& program,
                               const SamePath& same_path) {
  auto text = entry.read();
  if (!text) return false;
  if (!program) return true;
  // An entry with arguments never names the program once its quotes are gone.
  std::filesystem::path named = entry_program(*text);
  if (same_path(named, *program)) {
    const std::string_view args[] = {kAutostartArgument};
    entry.write(autostart_command(named, args));
  }
  return true;
}

std::optional<std::string> ensure_autostart(AutostartEntry& entry, AutostartFacility& facility,
                                            const std::optional<std::filesystem::path>& program,
                                            const SamePath& same_path) {
  if (normalize_autostart_entry(entry, program, same_path)) return std::nullopt;
  if (facility.is_enabled()) return std::nullopt;
  try {
    facility.enable();
  } catch (const std::exception& e) {
    return std::string("Autostart konnte nicht aktiviert werden. ") + e.what();
  }
  return std::nullopt;
}

}  // namespace velmora::main
