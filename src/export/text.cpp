// The plain text of a note, the suggested export file name and the share links.
#include <glib.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "export/export.hpp"
#include "export/internal.hpp"
#include "util/local_time.hpp"

namespace velmora::export_ {

namespace {

// Upper bound on the slug's length in bytes, applied after the words are joined.
constexpr std::size_t kSlugBytes = 80;

constexpr std::string_view kClaudeWeb = "https://claude.ai/new";
constexpr std::string_view kChatGptWeb = "https://chatgpt.com/";
constexpr std::string_view kWhatsAppWeb = "https://web.whatsapp.com/send";
// "claude://" + host + "/new?q=": 25 bytes.
constexpr std::string_view kClaudeLink = "claude://claude.ai/new?q=";
// These prefixes count against kLinkBytes in desktop_link.
constexpr std::string_view kChatGptLink = "codex://new?prompt=";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` (as "%20"
  // does not, but "+" to "%20" could loop otherwise) is never rescanned.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// application/x-www-form-urlencoded bytes: letters, digits and "*-._" stay,
// a blank is "+", every other byte %XX.
std::string form_encode(std::string_view text) {
  // GLib keeps "~" (an unreserved character of URIs) and writes blanks as
  // %20; the form encoding does neither.
  char* escaped = g_uri_escape_bytes(reinterpret_cast<const guint8*>(text.data()), text.size(), "*");
  // GLib allocates the escaped string, so it is copied and then released with g_free.
  std::string out(escaped);
  g_free(escaped);
  replace_all(out, "~", "%7E");
  // Only a blank can produce "%20" here, because a literal "%" is already escaped as "%25".
  replace_all(out, "%20", "+");
  return out;
}

// Form encoding with blanks as %20, as mail programs and the chat apps read it.
std::string link_encode(std::string_view text) {
  std::string out = form_encode(text);
  // Any "+" comes from a blank, since a literal "+" was escaped as "%2B". For example, "a b+c"
  // becomes "a+b%2Bc" and then "a%20b%2Bc".
  replace_all(out, "+", "%20");
  return out;
}

std::string lower_case(std::string_view text) {
  std::string out;
  // Lower-casing uses ICU's root locale, so the result does not depend on the user's locale.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string slug(std::string_view title) {
  std::string text = lower_case(title);
  // The umlauts are replaced after lower-casing, so upper-case umlauts are covered as well.
  replace_all(text, "ä", "ae");
  replace_all(text, "ö", "oe");
  replace_all(text, "ü", "ue");
  replace_all(text, "ß", "ss");
  std::string out;
  std::size_t pos = 0;
  // Runs of ASCII letters and digits are joined by one "_". Every other byte, including the
  // remaining non-ASCII UTF-8 bytes, acts as a separator. For example, "Einkauf: Äpfel & Brot!"
  // becomes "einkauf_aepfel_brot".
  while (pos < text.size()) {
    while (pos < text.size() && !ascii_alnum(text[pos])) ++pos;
    std::size_t end = pos;
    while (end < text.size() && ascii_alnum(text[end])) ++end;
    if (end > pos) {
      if (!out.empty()) out += '_';
      out.append(text, pos, end - pos);
    }
    pos = end;
  }
  // A title with no ASCII letters or digits falls back to this fixed slug.
  if (out.empty()) return "notiz";
  // Cutting at 80 bytes can leave a trailing "_", and the next loop removes it.
  out.resize(std::min(out.size(), kSlugBytes));
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

}  // namespace

std::string single_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

std::string normalize_newlines(std::string_view text, std::string_view replacement) {
  std::string out(text);
  replace_all(out, "\r\n", replacement);
  return out;
}

std::string note_text(const store::Note& note) {
  // CRLF is collapsed first, so that the lone-CR pass below does not turn a CRLF into two line
  // breaks.
  std::string body = normalize_newlines(note.body, "\n");
  for (char& c : body) {
    if (c == '\r') c = '\n';
  }
  return display_title(note) + "\n\n" + body;
}

std::string file_name(const store::Note& note, std::string_view extension) {
  // The name has the form YYYYMMDD_slug.ext, with the date taken from the note's creation time in
  // local time.
  std::string name = util::local_time_text(note.created_at, "%Y%m%d");
  name += '_';
  name += slug(display_title(note));
  name += '.';
  name += extension;
  return name;
}

std::string share_url(const store::Note& note, std::string_view target) {
  // The mail body is the raw note body, while the title goes only into the subject through
  // share_page.
  if (target == "mail") return share_page(note, target) + "&body=" + link_encode(note.body);
  if (target == "claude") return std::string(kClaudeWeb);
  if (target == "chatgpt") return std::string(kChatGptWeb);
  // WhatsApp gets the title and body, form-encoded, so blanks become "+".
  if (target == "whatsapp") return std::string(kWhatsAppWeb) + "?text=" + form_encode(note_text(note));
  throw util::Failure("Ungültiges Freigabeziel.");
}

std::string share_page(const store::Note& note, std::string_view target) {
  // CRLF becomes one blank, and any remaining lone CR or LF becomes a blank too, which keeps the
  // subject on one line.
  if (target == "mail") return "mailto:?subject=" + link_encode(single_line(normalize_newlines(display_title(note), " ")));
  if (target == "whatsapp") return std::string(kWhatsAppWeb);
  // Other targets reuse share_url, which throws for an unknown target.
  return share_url(note, target);
}

std::optional<std::string> desktop_link(std::string_view target, std::string_view text) {
  std::string_view fixed;
  if (target == "claude") {
    fixed = kClaudeLink;
  } else if (target == "chatgpt") {
    fixed = kChatGptLink;
  } else {
    return std::nullopt;
  }
  // A raw text longer than kLinkBytes is rejected early, because encoding never shortens it. Empty
  // text and text holding a NUL are refused as well.
  if (text.empty() || text.size() > kLinkBytes || text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string encoded = link_encode(text);
  // The final check counts the prefix too; the Claude prefix, for example, takes 25 of the bytes.
  if (fixed.size() + encoded.size() > kLinkBytes) return std::nullopt;
  return std::string(fixed) + encoded;
}

}  // namespace velmora::export_
