/*
 * Builds three ranked vocabularies (German, English and made-up names), draws notes from them with
 * a Zipf-shaped skew, and bulk-inserts those notes into the store. The constructor fills each
 * Language's words in rank order along with their cumulative weights. word picks a name 6 times in
 * 100, and pick maps a unit draw to a rank through the cumulative table. sentence strings words
 * and German-style numbers together, and next assembles a note from sentences. Every choice comes
 * from the single random_ stream, so adding, removing or reordering any below or unit call changes
 * every later word and note.
 */
#include "corpus.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>

#include "store/sqlite.hpp"

namespace velmora::bench {

namespace {

// The most frequent words first: they open each language's ranking.
const char* const kGermanCommon[] = {
    "der", "die", "und", "in", "den", "das", "ist", "zu", "nicht", "mit", "von", "sich", "des", "auf", "für", "ein",
    "eine", "im", "dem", "es", "wir", "ich", "sie", "er", "auch", "noch", "nur", "aber", "wie", "bei", "oder", "wenn",
    "dass", "so", "schon", "mehr", "nach", "aus", "um", "am", "an", "als", "bis", "über", "unter", "vor", "zum", "zur",
    "dann", "doch", "hier", "da", "was", "wer", "wo", "ja", "nein", "heute", "morgen", "gestern", "bitte", "danke",
    "muss", "soll", "kann", "habe", "hat", "sind", "war", "wird", "werden", "alle", "viel", "gut", "neue"};

// The ordinary words. The constructor shuffles them and ranks them right after the common words,
// so their order here does not set their frequency.
const char* const kGermanWords[] = {
    "Termin", "Besprechung", "Projekt", "Einkauf", "Rechnung", "Kunde", "Angebot", "Bericht", "Woche", "Monat",
    "Jahr", "Tag", "Stunde", "Minute", "Arbeit", "Haus", "Wohnung", "Garten", "Küche", "Auto", "Zug", "Bahnhof",
    "Flughafen", "Reise", "Urlaub", "Familie", "Kinder", "Schule", "Arzt", "Apotheke", "Versicherung",
    "Steuererklärung", "Geburtstag", "Geschenk", "Weihnachten", "Ostern", "Frühling", "Sommer", "Herbst", "Winter",
    "März", "Mai", "Juni", "Juli", "August", "Oktober", "Dezember", "Montag", "Dienstag", "Mittwoch", "Donnerstag",
    "Freitag", "Samstag", "Sonntag", "Straße", "Stadt", "Dorf", "Brücke", "Fluss", "See", "Berg", "Wald", "Milch",
    "Brot", "Butter", "Käse", "Äpfel", "Birnen", "Kartoffeln", "Zwiebeln", "Tomaten", "Gurken", "Eier", "Mehl",
    "Zucker", "Salz", "Kaffee", "Tee", "Wasser", "Saft", "Wein", "Bier", "Fleisch", "Fisch", "Gemüse", "Obst",
    "Zitronenbaum", "Blumen", "Katze", "Hund", "Vogel", "Nachbar", "Freund", "Freundin", "Kollege", "Kollegin",
    "Chef", "Abteilung", "Firma", "Vertrag", "Kündigung", "Miete", "Strom", "Heizung", "Fenster", "Tür", "Schlüssel",
    "Keller", "Dach", "Treppe", "Zimmer", "Bad", "Dusche", "Waschmaschine", "Kühlschrank", "Telefon", "Computer",
    "Drucker", "Bildschirm", "Tastatur", "Passwort", "Konto", "Überweisung", "Bank", "Post", "Paket", "Brief",
    "Adresse", "Nummer", "Frage", "Antwort", "Idee", "Plan", "Ziel", "Problem", "Lösung", "Grund", "Beispiel",
    "Ergebnis", "Entscheidung", "Aufgabe", "Liste", "Notiz", "Zeit", "Geld", "Preis", "Kosten", "Budget", "Umsatz",
    "Gewinn", "Verlust", "Markt", "Produkt", "Qualität", "Menge", "Größe", "Farbe", "Form", "Seite", "Kapitel",
    "Buch", "Zeitung", "Artikel", "Film", "Musik", "Konzert", "Theater", "Museum", "Ausstellung", "Sport",
    "Training", "Fußball", "Laufen", "Schwimmen", "Wandern", "Radfahren", "Gesundheit", "Schlaf", "Essen",
    "Frühstück", "Mittagessen", "Abendessen", "Rezept", "Zutaten", "Mädchen", "Junge", "Eltern", "Großeltern",
    "Öffnungszeiten", "Übergabeprotokoll", "Kündigungsfrist", "Nebenkostenabrechnung", "Mülltrennung",
    "Fußgängerzone", "Zahnarzttermin", "Wohnungsbesichtigung", "Müllabfuhr", "Größenordnung", "Rechtsschutzversicherung",
    "Verantwortungsbewusstsein", "Geschwindigkeitsbegrenzung", "Nahrungsmittelunverträglichkeit",
    "Kraftfahrzeughaftpflichtversicherung", "Arbeitsunfähigkeitsbescheinigung", "Grundstücksverkehrsgenehmigung",
    "Donaudampfschifffahrtsgesellschaft", "Lebensmittelüberwachung", "Bundesausbildungsförderungsgesetz",
    "anrufen", "schreiben", "lesen", "kaufen", "bezahlen", "bestellen", "schicken", "abholen", "bringen", "nehmen",
    "geben", "machen", "gehen", "kommen", "fahren", "fliegen", "bleiben", "warten", "suchen", "finden", "fragen",
    "sagen", "denken", "glauben", "wissen", "vergessen", "erinnern", "planen", "prüfen", "ändern", "löschen",
    "speichern", "öffnen", "schließen", "beginnen", "beenden", "helfen", "arbeiten", "lernen", "spielen", "kochen",
    "putzen", "waschen", "reparieren", "aufräumen", "vorbereiten", "besprechen", "vereinbaren", "verschieben",
    "absagen", "bestätigen", "erledigt", "dringend", "wichtig", "später", "früher", "schnell", "langsam", "groß",
    "klein", "alt", "jung", "lang", "kurz", "teuer", "billig", "schön", "schwer", "leicht", "einfach", "möglich",
    "nächste", "letzte", "erste", "zweite", "dritte", "ganz", "halb", "genau", "vielleicht", "wahrscheinlich",
    "natürlich", "eigentlich", "trotzdem", "außerdem", "deshalb", "während", "zwischen", "gegenüber", "ungefähr"};

// Halves of German compounds: every pair makes one more long word.
const char* const kCompoundHeads[] = {"Haus", "Garten", "Wasser", "Strom", "Kinder", "Schul", "Arbeits", "Urlaubs",
                                      "Geburtstags", "Weihnachts", "Bahn", "Auto", "Steuer", "Miet", "Kunden",
                                      "Projekt", "Termin", "Familien", "Nachbarschafts", "Wochen", "Monats", "Jahres",
                                      "Sommer", "Winter", "Küchen", "Bücher", "Fahrrad", "Versicherungs", "Gesundheits",
                                      "Lebensmittel", "Sicherheits", "Verkehrs", "Abfall", "Energie", "Zukunfts"};
// Every head is joined to every tail, 35 × 30 = 1050 compounds such as Haus + plan = Hausplan, and
// they rank after the ordinary German words.
const char* const kCompoundTails[] = {"plan", "liste", "termin", "rechnung", "vertrag", "schlüssel", "tür", "fenster",
                                      "versicherung", "abrechnung", "besprechung", "bericht", "geschenk", "reise",
                                      "kosten", "zeit", "ordnung", "verwaltung", "gesellschaft", "genehmigung",
                                      "bescheinigung", "erklärung", "übersicht", "änderung", "prüfung", "vorbereitung",
                                      "kalender", "protokoll", "aufgabe", "bestellung"};

// The English counterpart of kGermanCommon, kept in this order at the top of the English ranking.
const char* const kEnglishCommon[] = {
    "the", "of", "and", "to", "a", "in", "is", "it", "you", "that", "he", "was", "for", "on", "are", "with", "as",
    "i", "his", "they", "be", "at", "one", "have", "this", "from", "or", "had", "by", "but", "not", "what", "all",
    "were", "we", "when", "your", "can", "said", "there", "use", "an", "each", "which", "she", "do", "how", "their",
    "if", "will", "up", "about", "out", "many", "then", "them", "so", "some", "would", "make", "like", "into"};

// Shuffled in after kEnglishCommon; each entry is also suffixed with every ending in
// kEnglishEndings.
const char* const kEnglishWords[] = {
    "meeting", "project", "shopping", "invoice", "customer", "offer", "report", "week", "month", "year", "day", "hour",
    "work", "house", "garden", "kitchen", "car", "train", "station", "airport", "trip", "holiday", "family", "school",
    "doctor", "pharmacy", "insurance", "birthday", "present", "spring", "summer", "autumn", "winter", "street", "city",
    "village", "bridge", "river", "lake", "mountain", "forest", "milk", "bread", "butter", "cheese", "apples", "eggs",
    "flour", "sugar", "coffee", "water", "juice", "vegetables", "fruit", "friend", "colleague", "manager",
    "department", "company", "contract", "rent", "electricity", "heating", "window", "door", "key", "room", "phone",
    "computer", "printer", "screen", "keyboard", "password", "account", "transfer", "parcel", "letter", "address",
    "number", "question", "answer", "idea", "plan", "goal", "problem", "solution", "reason", "example", "result",
    "decision", "task", "list", "note", "time", "money", "price", "costs", "budget", "revenue", "market", "product",
    "quality", "amount", "size", "colour", "page", "chapter", "book", "newspaper", "article", "movie", "music",
    "concert", "theatre", "museum", "exhibition", "training", "football", "running", "swimming", "hiking", "health",
    "sleep", "breakfast", "lunch", "dinner", "recipe", "ingredients", "parents", "deadline", "schedule", "review",
    "release", "feature", "version", "update", "backup", "server", "database", "network", "document", "presentation",
    "agenda", "minutes", "feedback", "proposal", "estimate", "requirements", "responsibilities", "internationalization",
    "accessibility", "infrastructure", "documentation", "configuration", "implementation", "troubleshooting",
    "call", "write", "read", "buy", "pay", "order", "send", "pick", "bring", "take", "give", "go", "come", "drive",
    "fly", "stay", "wait", "search", "find", "ask", "say", "think", "know", "forget", "remember", "check", "change",
    "delete", "save", "open", "close", "start", "finish", "help", "learn", "play", "cook", "clean", "wash", "repair",
    "prepare", "discuss", "agree", "postpone", "cancel", "confirm", "done", "urgent", "important", "later", "early",
    "quick", "slow", "big", "small", "old", "new", "long", "short", "expensive", "cheap", "nice", "hard", "easy",
    "possible", "next", "last", "first", "second", "third", "whole", "half", "exactly", "maybe", "probably",
    "actually", "anyway", "therefore", "during", "between", "opposite", "approximately", "unfortunately"};
// Each English word gets all four appended as they are, e.g. report gives reports, reported,
// reporting and reporter; these forms rank last in English.
const char* const kEnglishEndings[] = {"s", "ed", "ing", "er"};

// The share of words that are names, places, codes.
constexpr uint32_t kNamesPercent = 6;

// Syllables of made-up names, places and codes: the long tail of rare words.
const char* const kSyllables[] = {"ka", "lo", "mü", "ber", "sch", "en", "ter", "ä", "ra", "tion", "ung", "ge", "zi",
                                  "ne", "mar", "bri", "ö", "land", "haus", "weg", "keit", "dor", "vi", "son", "ley",
                                  "ham", "ton", "ric", "ella", "ford", "ßen", "wick", "au", "ei", "ly", "stein"};

// Appends `rest` in a fixed shuffled order.
template <class Random>
void append_shuffled(std::vector<std::string> rest, Random& random, std::vector<std::string>& words) {
  // Fisher–Yates from the back: slot i − 1 swaps with a slot drawn from 0..i − 1 by random() % i
  // rather than std::shuffle, so the order depends only on the generator's raw output. rest is
  // taken by value, so the caller's vector is left as it was.
  for (std::size_t i = rest.size(); i > 1; --i) std::swap(rest[i - 1], rest[random() % i]);
  // Appended after what words already holds, so the shuffled block takes the next, rarer ranks.
  words.insert(words.end(), rest.begin(), rest.end());
}

// Weighs rank r by 1 / (r + 2.7), as in natural text.
std::vector<double> zipf(std::size_t count) {
  // Running sums of the weights. For count 3: 1/2.7 = 0.370, 1/3.7 = 0.270, 1/4.7 = 0.213, giving
  // 0.370, 0.641, 0.853.
  std::vector<double> cumulative;
  double sum = 0;
  for (std::size_t r = 0; r < count; ++r) {
    sum += 1.0 / (static_cast<double>(r) + 2.7);
    cumulative.push_back(sum);
  }
  // Dividing by the total turns the sums into a distribution function ending at exactly 1.0. The
  // count-3 example becomes 0.434, 0.751, 1.0, so rank 0 gets about 43 percent of picks. A count
  // of 0 gives an empty table.
  for (double& c : cumulative) c /= sum;
  return cumulative;
}

// Capitalises only an ASCII a–z first byte; a word starting with a multi-byte letter such as ä or
// ö is returned unchanged.
std::string upper_first(const std::string& word) {
  std::string out = word;
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace

// The lists are built from random_ in a fixed order (names, then German, then English), so moving
// a step changes everything drawn after it from the seed.
Corpus::Corpus() {
  // Ranked: the common words, the ordinary ones, then their compounds and
  // inflections.
  for (int i = 0; i < 30000; ++i) {
    std::string name;
    // Each name has 2, 3 or 4 syllables; even-numbered names are capitalised and odd ones stay as
    // built.
    const uint32_t parts = 2 + below(3);
    for (uint32_t k = 0; k < parts; ++k) name += kSyllables[below(std::size(kSyllables))];
    names_.words.push_back(i % 2 == 0 ? upper_first(name) : name);
  }
  // Names keep their generation order as their rank: across 30000 ranks, the first few are drawn
  // far more often than the tail.
  names_.cumulative = zipf(names_.words.size());

  german_.words.assign(std::begin(kGermanCommon), std::end(kGermanCommon));
  // The braced list copies the table into a temporary vector for append_shuffled to reorder.
  append_shuffled({std::begin(kGermanWords), std::end(kGermanWords)}, random_, german_.words);
  std::vector<std::string> compounds;
  for (const char* head : kCompoundHeads) {
    for (const char* tail : kCompoundTails) compounds.push_back(std::string(head) + tail);
  }
  // Compounds are built head by head and then shuffled, so compounds sharing a head do not cluster
  // at neighbouring ranks.
  append_shuffled(compounds, random_, german_.words);
  // The weights cover the final length, so common words, ordinary words and compounds share one
  // Zipf curve.
  german_.cumulative = zipf(german_.words.size());

  english_.words.assign(std::begin(kEnglishCommon), std::end(kEnglishCommon));
  append_shuffled({std::begin(kEnglishWords), std::end(kEnglishWords)}, random_, english_.words);
  std::vector<std::string> inflected;
  for (const char* word : kEnglishWords) {
    for (const char* ending : kEnglishEndings) inflected.push_back(std::string(word) + ending);
  }
  // The inflected forms come after the ordinary words, so they rank below them.
  append_shuffled(inflected, random_, english_.words);
  english_.cumulative = zipf(english_.words.size());
}

// One below(100) draw decides: values 0 to 5 take a made-up name, anything else a word of the
// language. Either way, pick then makes one unit draw.
const std::string& Corpus::word(const Language& language) {
  if (below(100) < kNamesPercent) return pick(names_);
  return pick(language);
}

const std::string& Corpus::pick(const Language& language) {
  // unit lies in [0, 1), and lower_bound finds the first cumulative weight not below it. With the
  // count-3 table, 0.5 gives index 1 and 0.9 gives index 2.
  const auto at = std::lower_bound(language.cumulative.begin(), language.cumulative.end(), unit());
  // The min keeps the index inside words should lower_bound return the end. words must not be
  // empty, or size() − 1 wraps around.
  return language.words[std::min<std::size_t>(static_cast<std::size_t>(at - language.cumulative.begin()),
                                              language.words.size() - 1)];
}

// words counts tokens, and a number token counts as one word.
std::string Corpus::sentence(const Language& language, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) {
    // One separator in 9 is a comma.
    if (i > 0) out += below(9) == 0 ? ", " : " ";
    // 37 tokens in 40 are words; the other three are German-style numbers.
    switch (below(40)) {
      case 0:
        // A date such as 3.7.2019: day 1–28, month 1–12, year 2015–2026.
        out += std::to_string(1 + below(28)) + "." + std::to_string(1 + below(12)) + "." +
               std::to_string(2015 + below(12));
        break;
      case 1:
        // A time such as 14:25: hour 0–23, and minutes 10–59, so always two digits.
        out += std::to_string(below(24)) + ":" + std::to_string(10 + below(50));
        break;
      case 2:
        // A decimal with a comma, such as 37,50: 0–499 before the comma, 10–99 after it.
        out += std::to_string(below(500)) + "," + std::to_string(10 + below(90));
        break;
      default:
        // Only a word in first place is capitalised; a number there stays as it is.
        out += i == 0 ? upper_first(word(language)) : word(language);
    }
  }
  return out;
}

CorpusNote Corpus::next() {
  CorpusNote note;
  // Seven notes in ten are mainly German.
  const Language& main = below(10) < 7 ? german_ : english_;
  // Finds the other language by comparing addresses.
  const Language& other = &main == &german_ ? english_ : german_;
  const uint32_t size = below(100);
  // Of 100 notes, 92 run 80–499 words, 7 run 500–1499 words, and 1 runs 1500–3999 words.
  const int words = size < 92 ? 80 + static_cast<int>(below(420))
                    : size < 99 ? 500 + static_cast<int>(below(1000))
                                : 1500 + static_cast<int>(below(2500));
  int written = 0;
  // written can overshoot words by up to 17, since the last sentence is never cut short.
  while (written < words) {
    // Sentences hold 4 to 18 words.
    const int n = 4 + static_cast<int>(below(15));
    // One sentence in 12 is a list item: it starts with "- " and ends with a bare newline.
    const bool list_item = below(12) == 0;
    if (list_item) note.body += "- ";
    // One sentence in 15 uses the other language, mixing English into German notes and German into
    // English ones.
    note.body += sentence(below(15) == 0 ? other : main, n);
    written += n;
    const uint32_t end = below(10);
    // A plain sentence ends a paragraph one time in 10 and ends its line two times in 10.
    // Otherwise it runs on with ". ", so most bodies end with a trailing space.
    note.body += list_item ? "\n" : end == 0 ? ".\n\n" : end < 3 ? ".\n" : ". ";
  }
  // Two notes in three get a title of 1 to 6 words; the rest keep an empty title. This draw comes
  // after the whole body, so moving it would change every later note.
  if (below(3) != 0) note.title = sentence(main, 1 + static_cast<int>(below(6)));
  // About one note in ten is marked voice, and, from a separate draw, about one in ten archived.
  note.voice = below(10) == 0;
  note.archived = below(10) == 0;
  return note;
}

void fill_with_corpus(store::Store& store, int count) {
  // A fresh Corpus restarts the seeded generator, so each call writes the same sequence of notes.
  Corpus corpus;
  store::with_lock(store, [&](store::Connection& conn) {
    // A large cache while filling only, so the one big transaction is not spilled.
    conn.exec("PRAGMA cache_size=-1000000");
    // All inserts share this one transaction, and nothing is committed before the commit below.
    store::Transaction tx(conn);
    // Prepared once and rebound for each note. ?4 fills both created_at and updated_at, and draft
    // is always 0.
    auto insert = conn.prepare(
        "INSERT INTO notes(title,body,source,draft,created_at,updated_at,archived) VALUES(?1,?2,?3,0,?4,?4,?5)");
    for (int i = 0; i < count; ++i) {
      CorpusNote note = corpus.next();
      // With count 10000 the step is 500, so notes 7, 507, …, 9507 get the word. Below 160 notes
      // the step is 7 or less, so i % step never reaches 7 and no note gets it.
      if (i % std::max(count / 20, 1) == 7) note.body += " Quittengelee";  // the rare word: 20 notes
      insert.bind(1, note.title).bind(2, note.body).bind(3, note.voice ? "voice" : "typed");
      // Timestamps rise by 60000 ms, one minute per note, from a fixed start.
      insert.bind(4, static_cast<int64_t>(1700000000000 + i * 60000LL)).bind(5, note.archived);
      insert.run();
    }
    tx.commit();
    // A negative cache_size is in KiB: this returns to about 2 MB after the roughly 1 GB used for
    // the fill.
    conn.exec("PRAGMA cache_size=-2000");
    // Copies the write-ahead log into the database and truncates it to zero bytes, so later
    // measurements do not start with the fill's log in place.
    conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  });
}

}  // namespace velmora::bench
