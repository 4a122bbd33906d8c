// The share targets of a note: files through the save dialog, the QR code,
// the clipboard, mail, WhatsApp, the chats and the desktop's own chooser.
#include <algorithm>
#include <cctype>

#include "export/export.hpp"
#include "export/internal.hpp"
#include "language/language.hpp"
#include "util/utf8.hpp"

namespace velmora::export_ {

namespace {

constexpr const char* kUnavailable = "Diese Funktion ist nicht verfügbar.";

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

nlohmann::json save_as(const ShareRequest& r, std::string_view format) {
  const std::string title(language::translate(r.locale, "Speichern als"));
  auto path = r.platform.choose_save_path(r.caller, title, file_name(r.note, format), upper(format), std::string(format));
  if (!path) return false;
  export_file(r.store, r.note, format, *path);
  return nullptr;
}

// Opens the chat's `page` once `text` is on the clipboard; the answer of the chats.
nlohmann::json by_clipboard(const ShareRequest& r, const std::string& text, const std::string& page) {
  try {
    r.platform.copy_text(text);
  } catch (const std::exception& e) {
    throw clipboard_unavailable(e.what());
  }
  try {
    r.platform.open_url(page);
  } catch (const std::exception& e) {
    throw chat_open_failed(e.what());
  }
  return "clipboard";
}

// The mail with the note's text; a text too long for a link goes on the
// clipboard and the mail opens with the subject only. No chat is involved:
// its failures are the clipboard's and the opener's own, as a short mail's.
nlohmann::json mail(const ShareRequest& r) {
  const std::string url = share_url(r.note, "mail");
  if (url.size() <= kLinkBytes) {
    r.platform.open_url(url);
    return nullptr;
  }
  r.platform.copy_text(r.note.body);
  r.platform.open_url(share_page(r.note, "mail"));
  return "clipboard";
}

// The first image on the clipboard as a picture, then the chat's web page.
// A text too long for a link takes the clipboard instead of the picture.
nlohmann::json whatsapp(const ShareRequest& r) {
  const std::string url = share_url(r.note, "whatsapp");
  if (url.size() > kLinkBytes) return by_clipboard(r, note_text(r.note), share_page(r.note, "whatsapp"));
  if (!r.note.images.empty()) {
    const std::string bytes = read_file(image_file(r.store, r.note.images.front()));
    store::check_image(bytes);
    r.platform.copy_image(store::decode_image(bytes));
  }
  r.platform.open_url(url);
  return nullptr;
}

nlohmann::json chat(const ShareRequest& r, std::string_view action) {
  const ShareContent content = share_content(r.store, r.note);
  if (const auto* text = std::get_if<std::string>(&content)) {
    if (open_with_protocol_handler(r.platform, desktop_link(action, *text), r.caller)) return "draft";
  }
  try {
    if (const auto* text = std::get_if<std::string>(&content)) {
      r.platform.copy_text(*text);
    } else {
      r.platform.copy_files(std::get<std::vector<std::filesystem::path>>(content));
    }
  } catch (const std::exception& e) {
    throw clipboard_unavailable(e.what());
  }
  try {
    r.platform.open_url(share_url(r.note, action));
  } catch (const std::exception& e) {
    throw chat_open_failed(e.what());
  }
  return "clipboard";
}

}  // namespace

void Platform::copy_text(const std::string&) { throw util::Failure(kUnavailable); }
void Platform::copy_image(const store::Image&) { throw util::Failure(kUnavailable); }
void Platform::copy_files(const std::vector<std::filesystem::path>&) { throw util::Failure(kUnavailable); }
void Platform::open_url(const std::string&) { throw util::Failure(kUnavailable); }
bool Platform::open_with_scheme_handler(const std::string&, const std::string&, const std::string&) { return false; }
std::optional<std::filesystem::path> Platform::choose_save_path(const std::string&, const std::string&,
                                                                const std::string&, const std::string&,
                                                                const std::string&) {
  throw util::Failure(kUnavailable);
}
void Platform::share_text(const std::string&, const std::string&, const std::string&) {
  throw util::Failure(kUnavailable);
}

ShareFailure clipboard_unavailable(std::string cause) {
  return ShareFailure("Die Zwischenablage ist nicht verfügbar.", std::move(cause));
}

ShareFailure chat_open_failed(std::string cause) {
  return ShareFailure("Der Inhalt ist kopiert. Der Chat konnte nicht geöffnet werden.", std::move(cause));
}

ShareContent share_content(const store::Store& store, const store::Note& note) {
  const std::string_view title = util::trim(note.title);
  if (!util::trim(note.body).empty()) {
    if (title.empty()) return note.body;
    return std::string(title) + "\n\n" + note.body;
  }
  if (!title.empty()) return std::string(title);
  if (note.images.empty()) throw util::Failure("Die Notiz ist leer.");
  std::vector<std::filesystem::path> files;
  for (const store::Attachment& image : note.images) {
    std::filesystem::path path = image_file(store, image);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw util::Failure("Ein Bild der Notiz fehlt.");
    files.push_back(std::move(path));
  }
  return files;
}

bool open_with_protocol_handler(Platform& platform, const std::optional<std::string>& link,
                                const std::string& window) {
  if (!link) return false;
  const std::string scheme = link->substr(0, link->find(':'));
  if (scheme != "claude" && scheme != "codex") return false;
  try {
    return platform.open_with_scheme_handler(scheme, *link, window);
  } catch (const std::exception&) {
    // An app that did not start sends the content the other way.
    return false;
  }
}

nlohmann::json share(const ShareRequest& r, std::string_view action) {
  if (action == "txt" || action == "md" || action == "pdf" || action == "docx") return save_as(r, action);
  if (action == "qr") return serialize_qr_result(qr_svg(note_text(r.note)));
  if (action == "clip") {
    r.platform.copy_text(note_text(r.note));
    return nullptr;
  }
  if (action == "mail") return mail(r);
  if (action == "whatsapp") return whatsapp(r);
  if (action == "claude" || action == "chatgpt") return chat(r, action);
  if (action == "windows") {
    r.platform.share_text(r.note_window, file_name(r.note, "txt"), note_text(r.note));
    return nullptr;
  }
  throw util::Failure("Unbekannte Freigabe.");
}

}  // namespace velmora::export_
