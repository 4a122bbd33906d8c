#pragma once
// Getting a note out of the program: its plain text, the suggested file name
// of an export, the share links, the four export formats (TXT, Markdown, PDF,
// DOCX) written through a temporary file beside the target, the QR code, and
// the share targets (clipboard, mail, chats, WhatsApp, the desktop's chooser).
//
// Text functions are pure. Everything that touches the desktop goes through
// `Platform`; the program installs the GTK one, tests a fake.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/codec.hpp"
#include "store/store.hpp"
#include "util/failure.hpp"

namespace velmora::export_ {

// ---------------------------------------------------------------- text and links

// Display title, two line feeds, the body with line feeds only.
std::string note_text(const store::Note& note);
// Every carriage return and line feed becomes a blank.
std::string single_line(std::string_view text);
// Every "\r\n" becomes `replacement`; lone CRs and LFs stay.
std::string normalize_newlines(std::string_view text, std::string_view replacement);
// "<local yyyymmdd>_<slug of the display title>.<extension>"; only [a-z0-9_.] after the date.
std::string file_name(const store::Note& note, std::string_view extension);
// The URL of a share target ("mail", "claude", "chatgpt", "whatsapp"), or
// "Ungültiges Freigabeziel.".
std::string share_url(const store::Note& note, std::string_view target);
// The page of a share target without the note's text: the mail with its
// subject only, WhatsApp's send page; the chats' pages as share_url gives them.
std::string share_page(const store::Note& note, std::string_view target);
// The longest link handed to a launcher. Linux refuses any argument over
// 128 KiB, and a launcher may pass the link on in a command line of its own.
inline constexpr std::size_t kLinkBytes = 8000;
// The chat's desktop-app link carrying `text` ("claude", "chatgpt"); none for
// another target, an empty text, a NUL, or a link over 8000 bytes.
std::optional<std::string> desktop_link(std::string_view target, std::string_view text);

// ---------------------------------------------------------------- files

// Writes the note as "txt", "md", "pdf" or "docx" to `target`: the whole file
// goes into a temporary file in the target's folder, is flushed and only then
// moved over the target; after any failure the target is as it was.
void export_file(const store::Store& store, const store::Note& note, std::string_view format,
                 const std::filesystem::path& target);

// A blank before every 43rd character of a run without white space, tabs and
// zero-width spaces as blanks: long words then wrap at blanks.
std::string break_long_words(std::string_view text);

// The family the PDF is set in and the files of its faces (regular, bold,
// italic, bold italic, those that exist): DejaVu Sans where fontconfig has it,
// else the family it gives for "sans-serif". Fails with the system's message
// when there is no such font or a face cannot be read.
inline constexpr const char* kPdfFontFamily = "DejaVu Sans";
struct PdfFont {
  std::string family;
  std::vector<std::filesystem::path> files;
};
PdfFont pdf_font();

// The format writers, each into an open file descriptor (the temporary file).
void write_pdf(int fd, const store::Store& store, const store::Note& note);
void write_docx(int fd, const store::Store& store, const store::Note& note);

// ---------------------------------------------------------------- QR code

struct QrResult {
  std::string svg;
  bool truncated = false;
};
// At most the first 1200 bytes (whole characters) as a QR code at level M,
// drawn as an SVG of at least 220 pixels with a quiet zone of 4 modules.
QrResult qr_svg(std::string_view text);
nlohmann::json serialize_qr_result(const QrResult& result);

// ---------------------------------------------------------------- sharing

// What sharing needs from the desktop. Every call may come from any thread.
// The defaults fail with "Diese Funktion ist nicht verfügbar.".
class Platform {
 public:
  virtual ~Platform() = default;
  // The clipboard: text; an 8-bit RGBA image; files as a file manager copies them.
  virtual void copy_text(const std::string& text);
  virtual void copy_image(const store::Image& image);
  virtual void copy_files(const std::vector<std::filesystem::path>& files);
  // Opens a URL with the desktop's handler for its scheme.
  virtual void open_url(const std::string& url);
  // Starts the desktop app registered for `scheme` with `link`, for the window
  // `window`; false when none is registered or it did not start.
  virtual bool open_with_scheme_handler(const std::string& scheme, const std::string& link,
                                        const std::string& window);
  // The save dialog titled `title` over the window `window`, suggesting
  // `name`, with one filter named `filter` for "*.<extension>"; none when it
  // was cancelled. Fails with the path conversion's message for a file that
  // is not local.
  virtual std::optional<std::filesystem::path> choose_save_path(const std::string& window, const std::string& title,
                                                                const std::string& name, const std::string& filter,
                                                                const std::string& extension);
  // Lets the user pick an application over the window `window` and hands it
  // `text` as a text file named `name`. Returns once the choice is showing.
  virtual void share_text(const std::string& window, const std::string& name, const std::string& text);
};

// A failure whose sentence is shown and whose cause is kept for the record.
class ShareFailure : public util::Failure {
 public:
  ShareFailure(const char* sentence, std::string cause) : util::Failure(sentence), cause_(std::move(cause)) {}
  const std::string& cause() const { return cause_; }

 private:
  std::string cause_;
};
ShareFailure clipboard_unavailable(std::string cause);  // "Die Zwischenablage ist nicht verfügbar."
ShareFailure chat_open_failed(std::string cause);       // "Der Inhalt ist kopiert. Der Chat konnte nicht geöffnet werden."

// What a chat receives: text, or the paths of the note's image files.
using ShareContent = std::variant<std::string, std::vector<std::filesystem::path>>;
ShareContent share_content(const store::Store& store, const store::Note& note);

// Hands a "claude:" or "codex:" link to the registered desktop app.
bool open_with_protocol_handler(Platform& platform, const std::optional<std::string>& link,
                                const std::string& window);

// One "share" call for a loaded note and every action but "print".
struct ShareRequest {
  const store::Store& store;
  Platform& platform;
  const store::Note& note;
  std::string caller;       // the calling window
  std::string note_window;  // the window showing the note, else the caller
  std::string locale;       // the interface language, for the dialog's title
};
// The op's reply: null, false (dialog cancelled), "draft", "clipboard" or the
// QR result; "Unbekannte Freigabe." for an unknown action.
nlohmann::json share(const ShareRequest& request, std::string_view action);

}  // namespace velmora::export_
