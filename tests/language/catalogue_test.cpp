// The catalogues: one set of keys in all three languages, the given rows byte
// for byte, the lookup rules, and every German sentence of the core a key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "language/catalogue_texts.hpp"
#include "language/language.hpp"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// Two parent_path steps up from the VELMORA_FIXTURES directory give the base under which both the
// front end's catalogue files (ui/src/catalogues) and the core sources (src) are looked up.
const fs::path kRepo = fs::path(VELMORA_FIXTURES).parent_path().parent_path();

// Reads the whole file in binary mode so line endings and UTF-8 bytes reach the comparisons
// unchanged; a file that cannot be opened yields an empty string, which then fails the
// byte-for-byte checks instead of throwing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The exact keys, in catalogue order: a key added, dropped or changed in one
// place shows here, so both sides of a translation are changed together.
const char* const kKeys[] = {
    "Der Titel ist zu lang.",
    "Der Notiztext ist zu lang.",
    "Der Text enthält nicht unterstützte Steuerzeichen.",
    "Zeichenlimit",
    "Das Diktat wurde als eigener Entwurf gespeichert.",
    "Hier öffnest du deine Notizen",
    "Notizen werden geladen …",
    "Chatentwurf geöffnet.",
    "Text als Entwurf in der Desktop-App öffnen. Im Browser mit Strg+V einfügen.",
    "In ChatGPT öffnen",
    "In Claude öffnen",
    "Im Chat mit Strg+V einfügen.",
    "Kopiert. Im Chat mit Strg+V einfügen.",
    "Ein Bild der Notiz fehlt.",
    "Die Zwischenablage ist nicht verfügbar.",
    "Der Inhalt ist kopiert. Der Chat konnte nicht geöffnet werden.",
    "Entwickelt von",
    "Immer im Vordergrund",
    "Zurück zum Desktop",
    "Vom Desktop entfernen",
    "Enter legt ab · Umschalt+Enter neue Zeile",
    "Beende die vorherige Version von velmora über das Symbol im Infobereich und wähle «Wiederholen». Offene Entwürfe werden beim Beenden gespeichert.",
    "Einstellungen",
    "Über velmora",
    "Beenden",
    "Sprache",
    "System",
    "Mit Linux starten",
    "velmora startet nach der Anmeldung unsichtbar im Infobereich",
    "Transparenz",
    "Im Ruhezustand. Bei Mauskontakt oder beim Tippen sofort 100 %",
    "Transparenz im Ruhezustand",
    "Skalierung",
    "Grösse von Sidebar und Fenstern. Auto folgt Linux · Strg + Plus / Minus / 0",
    "Auto",
    "Änderungen werden sofort übernommen.",
    "Notizen, die am Rand warten.",
    "Version",
    "Schliessen",
    "Meldung schliessen",
    "Rückgängig",
    "Notizen",
    "Sidebar loslösen",
    "Sidebar anheften",
    "Neue Notiz",
    "Strg Alt N",
    "Notizen durchsuchen",
    "Archiv",
    "Pinwand",
    "Entwurf",
    "Heute",
    "Gestern",
    "Bild",
    "Bilder",
    "Sprachnotiz",
    "Optionen",
    "Keine passenden Notizen.",
    "Noch nichts archiviert.",
    "Die Pinwand ist leer. Starte mit „Neue Notiz“.",
    "Geöffnete Notiz",
    "Entwurf fortsetzen",
    "Notiz",
    "Strg + Enter speichert",
    "Loslösen",
    "Anheften",
    "Bearbeiten",
    "Abbrechen",
    "Titel",
    "Notiztext",
    "Schreib los, diktiere oder füge mit Strg + V einen Screenshot ein …",
    "Bild vergrössern",
    "Bild entfernen",
    "Screenshot",
    "Aufnahme beenden",
    "Diktieren",
    "Sprachmodell",
    "Text wird erkannt …",
    "Speichern",
    "Speichern (Strg + Enter)",
    "Gespeichert",
    "Speichert …",
    "Speichern fehlgeschlagen",
    "Enter speichert · Umschalt+Enter neue Zeile",
    "Enter schliesst · Umschalt+Enter neue Zeile",
    "Teilen",
    "In Zwischenablage kopieren",
    "Per E-Mail senden",
    "Aufs Handy (QR-Code)",
    "Drucken",
    "Der Druck ist fehlgeschlagen.",
    "Der Link konnte nicht geöffnet werden.",
    "Teilen über Linux …",
    "Strg C",
    "Strg P",
    "Speichern als",
    "Global",
    "Globale Transparenz verwenden",
    "Transparenz dieser Notiz",
    "Öffnen",
    "In neuem Fenster",
    "Auf die Pinwand",
    "Archivieren",
    "Ansicht zurücksetzen",
    "Löschen",
    "Aufs Handy übertragen",
    "QR-Code für die Notiz",
    "Lange Notiz. Der QR-Code enthält die ersten 1200 UTF-8-Bytes bis zum letzten vollständigen Zeichen.",
    "Mit der Handy-Kamera scannen, der Text erscheint direkt.",
    "Bildvorschau schliessen",
    "Screenshot in Originalgrösse",
    "Notiz verworfen",
    "Als Entwurf gespeichert",
    "Notiz gespeichert",
    "Leerer Entwurf entfernt",
    "Der angeheftete Entwurf ist bereits geöffnet.",
    "Zurück auf der Pinwand",
    "Notiz archiviert",
    "Notiz gelöscht",
    "Notiz verschoben",
    "In die Zwischenablage kopiert",
    "Datei gespeichert",
    "Strg + Alt + N ist belegt. Strg + Alt + Umschalt + N öffnet eine Notiz.",
    "Die Tastenkürzel sind belegt. Öffne die Sidebar über das Symbol im Infobereich.",
    "Autostart konnte nicht aktiviert werden.",
    "Der Autostart-Eintrag konnte nicht gelesen werden.",
    "Der Autostart-Eintrag konnte nicht geschrieben werden.",
    "Der Autostart-Eintrag konnte nicht entfernt werden.",
    "Download abgebrochen.",
    "Unerwartete Modellgrösse.",
    "Die Prüfsumme des Sprachmodells stimmt nicht.",
    "Aufnahme abgebrochen.",
    "Aufnahme unterbrochen.",
    "Sprachmodell fehlt.",
    "Die Verbindung zum Mikrofon wurde unterbrochen.",
    "Unbekannte Aufnahmeaktion.",
    "Diktat ist nicht verfügbar.",
    "Kein Mikrofon verfügbar.",
    "Das Mikrofon ist nicht verfügbar.",
    "Das Audioformat wird nicht unterstützt.",
    "Notiz fehlt.",
    "Unbekanntes Fenster.",
    "Kein Eingabefenster.",
    "Ungültige Höhe.",
    "Griffklasse konnte nicht registriert werden.",
    "Griff konnte nicht erstellt werden.",
    "Linux meldet keine Fensterereignisse.",
    "Fenstersystem noch nicht bereit.",
    "Zielordner fehlt.",
    "Unbekanntes Exportformat.",
    "Ungültiges Freigabeziel.",
    "Text fehlt.",
    "Fenstergeneration fehlt.",
    "Der Entwurf wurde bereits geschlossen.",
    "Fenster geschlossen.",
    "Kein Menü.",
    "Höhe fehlt.",
    "Menü geschlossen.",
    "Wert fehlt.",
    "Das Diktat gehört in eine neue Notiz.",
    "Unbekannte Freigabe.",
    "Unbekannte Aktion.",
    "Bilddaten fehlen.",
    "Das Bild ist zu gross.",
    "Diese Datenbank benötigt eine neuere Version von velmora.",
    "Datenbank vorübergehend nicht verfügbar.",
    "Unbekannte Notizart.",
    "Die Notiz ist leer.",
    "Doppeltes Bild.",
    "Die Notiz wurde inzwischen geändert oder gelöscht.",
    "Die Bildauflösung ist zu gross.",
    "Ungültiger Bildname.",
    "Die Frist für Rückgängig ist abgelaufen.",
    "Ungültige Transparenz.",
    "Notiz nicht verfügbar.",
    "Ungültige Einstellung.",
    "Ungültige Seitengröße.",
    "Das Bild gehört nicht zu dieser Notiz.",
    "Das Fenster kann nicht auf dem Desktop abgelegt werden.",
    "Das Fenster konnte nicht abgelegt werden.",
    "Keine Pinwand.",
    "Interner Fehler.",
    "Diese Funktion ist nicht verfügbar.",
    "Vorschaunummer fehlt.",
};

// load_catalogues gives one map per language, with `keys` holding the catalogue order and
// `entries` serving lookups. The English keys must equal kKeys in order, and French and Italian
// must equal English.
TEST(Catalogues, AllThreeHaveTheSameKeysInTheSameOrder) {
  const auto& c = language::load_catalogues();
  // Comparing whole vectors checks order as well as membership, so a moved key fails as surely as
  // a missing one.
  EXPECT_EQ(c.en.keys, std::vector<std::string_view>(std::begin(kKeys), std::end(kKeys)));
  EXPECT_EQ(c.en.keys, c.fr.keys);
  EXPECT_EQ(c.en.keys, c.it.keys);
  // If a key were listed twice in the English key list, the entry map would hold fewer members
  // than the list, so equal sizes rule that out for English.
  EXPECT_EQ(c.en.entries.size(), c.en.keys.size());
  for (const auto* map : {&c.en, &c.fr, &c.it}) {
    // Every value in all three catalogues must have at least one character; the streamed key names
    // the failing entry.
    for (auto [key, value] : map->entries) EXPECT_FALSE(value.empty()) << key;
  }
}

// The texts compiled into the program (catalogue_en, catalogue_fr, catalogue_it) must equal the
// front end's JSON files byte for byte. Each file must also keep one layout: a first line of
// exactly "{", then one member per line indented by two spaces.
TEST(Catalogues, CompiledTextIsTheFrontEndsFile) {
  const std::pair<const char*, std::string_view> files[] = {
      {"en", language::catalogue_en}, {"fr", language::catalogue_fr}, {"it", language::catalogue_it}};
  for (auto [lang, text] : files) {
    // For "fr" this reads <base>/ui/src/catalogues/fr.json.
    auto on_disk = read_file(kRepo / "ui/src/catalogues" / (std::string(lang) + ".json"));
    EXPECT_EQ(on_disk, text) << lang;
    // Two spaces of indentation, one member per line.
    std::istringstream lines(on_disk);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "{");
    // The loop stops at the first line that is exactly "}" or at the end of input, so nothing
    // after the closing brace is checked.
    while (std::getline(lines, line) && line != "}") {
      // rfind with position 0 only tests for a prefix, so the line must begin with two spaces and
      // a quote. line[3] not being a space rules out a space right after that quote. For `
      // "Beenden": "Quit",` the prefix matches and line[3] is 'B'.
      EXPECT_TRUE(line.rfind("  \"", 0) == 0 && line[2] == '"' && line[3] != ' ') << lang << ": " << line;
    }
  }
}

// One German key with the exact English, French and Italian texts it must translate to.
struct Row {
  const char* de;
  const char* en;
  const char* fr;
  const char* it;
};

TEST(Catalogues, GivenRowsAreByteExact) {
  // Long rows are split into adjacent string literals, which the compiler joins into one key, so
  // the joined text, including the space kept at each split such as "Offene " + "Entwürfe", must
  // equal the matching kKeys entry.
  const Row rows[] = {
      {"Einstellungen", "Settings", "Paramètres", "Impostazioni"},
      {"Über velmora", "About velmora", "À propos de velmora", "Informazioni su velmora"},
      {"Beenden", "Quit", "Quitter", "Esci"},
      {"Notiz fehlt.", "Missing note.", "Note introuvable.", "Nota mancante."},
      {"Unbekannte Aktion.", "Unknown action.", "Action inconnue.", "Azione sconosciuta."},
      {"Datenbank vorübergehend nicht verfügbar.", "Database temporarily unavailable.",
       "Base de données temporairement indisponible.", "Database temporaneamente non disponibile."},
      {"Fenstersystem noch nicht bereit.", "The window system is not ready.",
       "Le système de fenêtres n’est pas encore prêt.", "Il sistema delle finestre non è ancora pronto."},
      {"velmora startet nach der Anmeldung unsichtbar im Infobereich",
       "velmora opens in the notification area when you sign in",
       "velmora démarre dans la zone de notification à l’ouverture de session",
       "All’accesso, velmora si avvia nell’area di notifica"},
      {"Notizen werden geladen …", "Loading your notes…", "Chargement de vos notes…", "Caricamento delle note…"},
      {"Hier öffnest du deine Notizen", "Open your notes here", "Ouvrez vos notes ici", "Apri qui le tue note"},
      {"Diese Datenbank benötigt eine neuere Version von velmora.", "This database requires a newer version of velmora.",
       "Cette base de données nécessite une version plus récente de velmora.",
       "Questo database richiede una versione più recente di velmora."},
      {"Strg + Alt + N ist belegt. Strg + Alt + Umschalt + N öffnet eine Notiz.",
       "Ctrl + Alt + N is in use. Press Ctrl + Alt + Shift + N to open a note.",
       "Ctrl + Alt + N est déjà utilisé. Appuyez sur Ctrl + Alt + Maj + N pour ouvrir une note.",
       "Ctrl + Alt + N è già in uso. Premi Ctrl + Alt + Maiusc + N per aprire una nota."},
      {"Die Tastenkürzel sind belegt. Öffne die Sidebar über das Symbol im Infobereich.",
       "The shortcuts are in use. Open the sidebar from the notification area.",
       "Les raccourcis sont déjà utilisés. Ouvrez le volet depuis la zone de notification.",
       "Le scorciatoie sono già in uso. Apri la barra laterale dall’area di notifica."},
      {"Beende die vorherige Version von velmora über das Symbol im Infobereich und wähle «Wiederholen». Offene "
       "Entwürfe werden beim Beenden gespeichert.",
       "Quit the previous version of velmora from the notification area, then select Retry. Open drafts are saved when "
       "you quit.",
       "Quittez l’ancienne version de velmora depuis la zone de notification, puis sélectionnez Réessayer. Les "
       "brouillons ouverts sont enregistrés à la fermeture.",
       "Esci dalla versione precedente di velmora dall’area di notifica e seleziona Riprova. Le bozze aperte vengono "
       "salvate all’uscita."},
  };
  // The comparisons are byte for byte, so typographic apostrophes (’) and ellipsis characters (…)
  // must match the catalogue exactly, as must the spacing before an ellipsis.
  for (const auto& r : rows) {
    EXPECT_EQ(language::translate("en", r.de), r.en);
    EXPECT_EQ(language::translate("fr", r.de), r.fr);
    EXPECT_EQ(language::translate("it", r.de), r.it);
  }
}

// Each case is (code, text, expected). "de" returns the text as given, even when it is no key.
// "en", "fr" and "it" pick their catalogue. Every other code tried here, upper case "DE", region
// "de-CH", empty or "xx", falls back to English, so "de-CH" with "Beenden" gives "Quit" and not
// "Beenden". A text that is not exactly a key, such as one with a trailing space, lower case or
// empty, comes back unchanged.
TEST(Translate, CodeAndTextAreTakenExactly) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"de", "Beenden", "Beenden"},
      {"de", "kein Schlüssel", "kein Schlüssel"},
      {"it", "Beenden", "Esci"},
      {"fr", "Beenden", "Quitter"},
      {"en", "Beenden", "Quit"},
      {"DE", "Beenden", "Quit"},
      {"de-CH", "Beenden", "Quit"},
      {"", "Beenden", "Quit"},
      {"xx", "Beenden", "Quit"},
      {"en", "Beenden ", "Beenden "},
      {"fr", "beenden", "beenden"},
      {"it", "", ""},
  };
  // The code and text are streamed so that a failure names the pair.
  for (auto [code, text, expected] : cases) {
    EXPECT_EQ(language::translate(code, text), expected) << code << " / " << text;
  }
}

// The refused texts are, in order: empty input, a top-level array, a missing closing brace, a
// value with the escape \n, a non-string value, a duplicate key, a trailing comma, and characters
// after the closing brace.
TEST(Catalogues, MalformedTextsAreRefused) {
  for (const char* text : {"", "[]", "{\"a\": \"b\"", "{\"a\": \"b\\n\"}", "{\"a\": 1}", "{\"a\": \"b\", \"a\": \"c\"}",
                           "{\"a\": \"b\",}", "{\"a\": \"b\"} x"}) {
    EXPECT_FALSE(language::parse_catalogue(text)) << text;
  }
  // The accepted form mirrors the on-disk layout: a two-space indent, one member per line, and a
  // newline after the closing brace. An empty object is also accepted.
  EXPECT_TRUE(language::parse_catalogue("{\n  \"a\": \"b\",\n  \"c\": \"d\"\n}\n"));
  EXPECT_TRUE(language::parse_catalogue("{}"));
}

// Every German sentence the core can answer with (a string literal that starts
// with a capital and ends with a full stop) must be a catalogue key, so that
// the front end can translate it. Literals that are not shown to the user go
// in `not_shown`.
TEST(Catalogues, EveryGermanSentenceOfTheCoreIsAKey) {
  // Each entry excuses exactly that whole sentence, in whichever source file it appears.
  const std::set<std::string> not_shown = {
      "Desk fehlt.",  // a program that is not set up; no page exists yet
      // Stand-ins until dictation, export and the platform facilities exist.
      "Bilder können noch nicht gespeichert werden.",
  };
  const auto& c = language::load_catalogues();
  // Matches a double-quoted literal that starts with a capital, contains no quote or backslash,
  // and ends with a full stop right before the closing quote. Group 1 is the text without quotes,
  // so "Notiz fehlt." yields Notiz fehlt. Literals holding an escape, or ending in "?" or "!", are
  // not examined.
  const std::regex literal(R"re("([A-ZÄÖÜ][^"\\]*\.)")re");
  std::vector<std::string> missing;
  size_t checked = 0;
  // Walks every file under src recursively, and reads only .cpp and .hpp files.
  for (const auto& entry : fs::recursive_directory_iterator(kRepo / "src")) {
    auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    auto text = read_file(entry.path());
    // The default-constructed `end` is the past-the-end iterator. The matches are taken left to
    // right without overlapping.
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
      std::string sentence = (*it)[1];
      // Literals with no space and fewer than four characters, counting the full stop, are
      // skipped. So "Nr." (3) is skipped, while "Foo." (4) is checked.
      if (sentence.find(' ') == std::string::npos && sentence.size() < 4) continue;
      // The count includes sentences excused by not_shown and sentences found, not only the
      // missing ones.
      ++checked;
      // The English entries stand for the key set, since the first test ties all three catalogues
      // to one key list.
      if (not_shown.count(sentence) || c.en.entries.count(sentence)) continue;
      // Only the file name, not the full path, is recorded next to the sentence for the failure
      // message.
      missing.push_back(entry.path().filename().string() + ": " + sentence);
    }
  }
  // More than five checked literals are required, so a wrong base path or a pattern that finds
  // nothing cannot pass as "nothing missing".
  EXPECT_GT(checked, 5u);
  EXPECT_TRUE(missing.empty()) << "not a catalogue key (add it to ui/src/catalogues/*.json, or to not_shown):\n"
                               << testing::PrintToString(missing);
}
