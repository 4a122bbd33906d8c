// The PDF and DOCX files as their readers see them: poppler's tools for the
// PDF (text, fonts, page size, images, rendered pixels), libzip and the XML
// for the DOCX, and LibreOffice where it is installed.
#include <gtest/gtest.h>
#include <fontconfig/fontconfig.h>
#include <zip.h>

#include <regex>

#include "export/export.hpp"
#include "fixture.hpp"
#include "font_map_handover.hpp"

namespace {

using namespace velmora::export_;
using namespace velmora::export_::testing;

// Without any white space, so that wrapping and layout do not matter.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\f' && c != '\t') out += c;
  }
  return out;
}

std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "wort" + std::to_string(i) + (i % 12 == 11 ? "\n" : " ");
  return out;
}

// The parts of a ZIP package by name.
std::map<std::string, std::string> unzip(const fs::path& path) {
  std::map<std::string, std::string> parts;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return parts;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    zip_fread(file, bytes.data(), st.size);
    zip_fclose(file);
    parts[st.name] = bytes;
  }
  zip_close(archive);
  return parts;
}

std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class FormatsTest : public ExportTest {
 protected:
  // Pixels of page `page` at `dpi` that are close to `rgb`.
  std::size_t pixels_like(const fs::path& pdf, int page, int dpi, uint32_t rgb) {
    const auto prefix = out("page");
    run("pdftoppm -png -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " + std::to_string(page) +
        " -singlefile " + quoted(pdf) + " " + quoted(prefix));
    const std::string png = read_all(prefix.string() + ".png");
    if (png.empty()) return 0;
    const auto image = velmora::store::png_decode(png);
    std::size_t n = 0;
    auto near = [](int a, int b) { return std::abs(a - b) < 12; };
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
      if (near(image.rgba[i], rgb >> 16 & 255) && near(image.rgba[i + 1], rgb >> 8 & 255) &&
          near(image.rgba[i + 2], rgb & 255)) {
        ++n;
      }
    }
    return n;
  }
};

TEST_F(FormatsTest, PdfTextFontsAndPages) {
  struct Row {
    std::string name, title, body;
    std::vector<std::string> texts;  // what pdftotext must find
  };
  const std::string long_body = words(3000);
  const Row rows[] = {
      {"empty-title", "", "Erste Zeile\nZweite Zeile", {"Erste Zeile", "Zweite Zeile"}},
      {"umlauts", "Grüße aus Zürich", "Äpfel, Öl und Übermut auf der Straße", {"Grüße aus Zürich", "Äpfel, Öl und Übermut auf der Straße"}},
      {"rtl", "שלום עולם", "مرحبا بالعالم", {}},
      {"cjk", "你好世界", "こんにちは、世界。\n中文段落", {"你好世界", "こんにちは、世界。", "中文段落"}},
      {"long", "Lang", long_body, {"wort0", "wort1500", "wort2999"}},
      {"long-word", "T", std::string(100, 'i') + " Ende", {std::string(100, 'i'), "Ende"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto pdf = out(row.name + ".pdf");
    auto n = note(row.title, row.body);
    export_file(*store, n, "pdf", pdf);
    const std::string text = run("pdftotext -enc UTF-8 " + quoted(pdf) + " -");
    for (const auto& want : row.texts) EXPECT_NE(squeezed(text).find(squeezed(want)), std::string::npos) << want << "\n" << text.substr(0, 500);
    const std::string info = run("pdfinfo -enc UTF-8 " + quoted(pdf));
    EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info;
    const std::string title = row.title.empty() ? "Erste Zeile" : row.title;
    EXPECT_NE(info.find("Title:           " + title + "\n"), std::string::npos) << info;
    // Every font embedded.
    const std::string fonts = run("pdffonts " + quoted(pdf));
    EXPECT_EQ(count(fonts, " no  "), 0u) << fonts;
    if (row.name == "umlauts") {
      EXPECT_NE(fonts.find("DejaVuSans-Bold"), std::string::npos) << fonts;
    }
  }

  // Right-to-left text is laid out right to left; pdftotext gives it back in
  // reading order as one of the two runs.
  const std::string rtl = run("pdftotext -enc UTF-8 " + quoted(out("rtl.pdf")) + " -");
  EXPECT_TRUE(rtl.find("שלום") != std::string::npos || rtl.find("םולש") != std::string::npos) << rtl;
  EXPECT_TRUE(rtl.find("مرحبا") != std::string::npos || rtl.find("ابحرم") != std::string::npos) << rtl;

  const std::string pages = run("pdfinfo " + quoted(out("long.pdf")));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(pages, m, std::regex("Pages: +([0-9]+)")));
  EXPECT_GT(std::stoi(m[1]), 3);
  // The 100-character word is split into runs of 42, 42 and 16.
  const std::string split = run("pdftotext -raw " + quoted(out("long-word.pdf")) + " -");
  EXPECT_NE(split.find(std::string(42, 'i') + " " + std::string(42, 'i') + " " + std::string(16, 'i') + " Ende"),
            std::string::npos)
      << split;
}

TEST_F(FormatsTest, PdfImages) {
  auto n = note("Bilder", "Zwei Bilder");
  n.images = {image(1200, 600, 0x2060C0), image(200, 100, 0x20A040), image(300, 300, 0xFF0000, 0)};
  const auto pdf = out("bilder.pdf");
  export_file(*store, n, "pdf", pdf);

  // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
  const std::string list = run("pdfimages -list " + quoted(pdf));
  std::vector<std::pair<std::string, int>> found;
  std::regex row(R"(\n\s*\d+\s+\d+\s+image\s+(\d+)\s+(\d+)\s+\w+\s+\d+\s+\d+\s+\w+\s+\w+\s+\d+\s+\d+\s+(\d+)\s+(\d+))");
  for (std::sregex_iterator it(list.begin(), list.end(), row), end; it != end; ++it) {
    found.emplace_back((*it)[1].str() + "x" + (*it)[2].str(), std::stoi((*it)[3]));
  }
  // 1200 pixels over 170 mm is 179 DPI; small images print at 96 DPI.
  EXPECT_EQ(found, (std::vector<std::pair<std::string, int>>{{"1200x600", 179}, {"200x100", 96}, {"300x300", 96}}))
      << list;

  // Both pictures show; the transparent one is white, not red.
  EXPECT_GT(pixels_like(pdf, 1, 36, 0x2060C0), 10000u);
  EXPECT_GT(pixels_like(pdf, 1, 36, 0x20A040), 100u);
  EXPECT_EQ(pixels_like(pdf, 1, 36, 0xFF0000), 0u);
}

// cairo takes no picture with a side over 32,767 pixels, though the store
// does: a long screenshot goes in scaled down to fit, drawn where and as large
// as before, and every line of the note stays.
TEST_F(FormatsTest, PdfHoldsPicturesLongerThanCairoTakes) {
  struct Row {
    std::string name;
    uint32_t w, h;
    std::string in_pdf;
  };
  const Row rows[] = {{"tall", 120, 40000, "98x32767"}, {"wide", 40000, 120, "32767x98"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto n = note("Langer Screenshot", words(36));
    n.images = {image(row.w, row.h, 0x2060C0)};
    const auto pdf = out(row.name + ".pdf");
    ASSERT_EQ(failure_of([&] { export_file(*store, n, "pdf", pdf); }), "");
    const std::string text = run("pdftotext -enc UTF-8 " + quoted(pdf) + " -");
    for (const char* word : {"Langer Screenshot", "wort0", "wort17", "wort35"}) {
      EXPECT_NE(text.find(word), std::string::npos) << word;
    }
    const std::string list = run("pdfimages -list " + quoted(pdf));
    std::regex image_row(R"(\n\s*\d+\s+\d+\s+image\s+(\d+)\s+(\d+))");
    std::vector<std::string> found;
    for (std::sregex_iterator it(list.begin(), list.end(), image_row), end; it != end; ++it) {
      found.push_back((*it)[1].str() + "x" + (*it)[2].str());
    }
    EXPECT_EQ(found, std::vector<std::string>{row.in_pdf}) << list;
    EXPECT_GT(pixels_like(pdf, 1, 100, 0x2060C0), 500u);
  }
}

// Characters the store keeps but cairo or Pango refuse: each note's every
// line reaches the PDF, and its picture too.
TEST_F(FormatsTest, PdfKeepsEveryLineAroundCharactersCairoRefuses) {
  struct Row {
    std::string name, bad;
    int lines;
    bool in_title;
  };
  const Row rows[] = {
      {"fdd0", "\uFDD0", 300, false},
      {"fdef", "\uFDEF", 3, true},
      {"fffe", "\xEF\xBF\xBE", 3, true},
      {"plane1-fffe", "\U0001FFFE", 3, true},
      {"plane16-ffff", "\U0010FFFF", 3, true},
      {"nul", std::string(1, '\0'), 3, true},
      {"control", "\x01\x1B", 3, true},
      {"form-feed", "\f", 3, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string body;
    for (int i = 0; i < row.lines; ++i) {
      body += "Zeile" + std::to_string(i) + (i == 0 ? row.bad + "Rest" : "") + "\n";
    }
    auto n = note("Titel" + (row.in_title ? row.bad : "") + "Ende", body);
    n.images = {image(200, 100, 0x20A040)};
    const auto pdf = out(row.name + ".pdf");
    ASSERT_EQ(failure_of([&] { export_file(*store, n, "pdf", pdf); }), "");
    const std::string text = squeezed(run("pdftotext -enc UTF-8 " + quoted(pdf) + " -"));
    EXPECT_NE(text.find("TitelEnde"), std::string::npos) << text.substr(0, 300);
    EXPECT_NE(text.find("Zeile0Rest"), std::string::npos) << text.substr(0, 300);
    for (int i = 1; i < row.lines; ++i) {
      ASSERT_NE(text.find("Zeile" + std::to_string(i)), std::string::npos) << i << "\n" << text.substr(0, 300);
    }
    EXPECT_NE(run("pdfimages -list " + quoted(pdf)).find(" image "), std::string::npos);
  }
}

// fontconfig as a machine sees it whose configuration names only `dirs`;
// the program's own configuration comes back afterwards.
class FontConfig {
 public:
  FontConfig(const fs::path& folder, const std::vector<std::string>& dirs) {
    std::string conf = "<?xml version=\"1.0\"?>\n<fontconfig>";
    for (const auto& dir : dirs) conf += "<dir>" + dir + "</dir>";
    conf += "<cachedir>" + (folder / "cache").string() + "</cachedir></fontconfig>\n";
    write_all(folder / "fonts.conf", conf);
    setenv("FONTCONFIG_FILE", (folder / "fonts.conf").c_str(), 1);
    FcInitReinitialize();
  }
  ~FontConfig() {
    unsetenv("FONTCONFIG_FILE");
    FcInitReinitialize();
  }
};

TEST_F(FormatsTest, PdfWithoutDejaVuTakesTheSansSerifFontThereIs) {
  const char* liberation = "/usr/share/fonts/truetype/liberation";
  if (!fs::is_directory(liberation)) GTEST_SKIP() << "Liberation fonts are not installed";
  {
    FontConfig config(folder.path(), {liberation});
    const auto n = note("Grüße", "Äpfel und Öl");
    export_file(*store, n, "pdf", out("liberation.pdf"));
    const std::string fonts = run("pdffonts " + quoted(out("liberation.pdf")));
    EXPECT_NE(fonts.find("Liberation"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("DejaVu"), std::string::npos) << fonts;
    const std::string text = run("pdftotext -enc UTF-8 " + quoted(out("liberation.pdf")) + " -");
    EXPECT_NE(text.find("Äpfel und Öl"), std::string::npos) << text;
  }
  {
    FontConfig config(folder.path(), {(folder.path() / "no-fonts").string()});
    EXPECT_EQ(failure_of([&] { export_file(*store, note("T", "x"), "pdf", out("none.pdf")); }),
              "sans-serif: No such file or directory");
    EXPECT_FALSE(fs::exists(out("none.pdf")));
  }
}

// Pango's font matching threads hold references to the export's font map;
// the first one started frees it here, after the export returned. The build
// with ThreadSanitizer must see that as ordered after all the export did: a
// block the export wrote last goes with the map, and so do the character-to-
// font caches Pango grew in it (with this text as in the "rtl" row above,
// where the race was first reported, nothing else in the libraries orders
// them), after GLib's lock for weak references the export made first.
TEST_F(FormatsTest, PdfFontMapFreedOnPangoThreadAfterExport) {
  hold_font_map_on_pango_threads();
  export_file(*store, note("שלום עולם", "مرحبا بالعالم"), "pdf", out("held.pdf"));
  EXPECT_TRUE(font_map_freed_on_pango_thread());
  EXPECT_NE(run("pdfinfo " + quoted(out("held.pdf"))).find("Pages:           1\n"), std::string::npos);
}

TEST_F(FormatsTest, DocxPackage) {
  auto n = note("Titel <&> \"x\"", "a\r\n\r\nb\fc\n");
  n.images = {image(1200, 600), image(300, 200)};
  const auto docx = out("n.docx");
  export_file(*store, n, "docx", docx);
  auto parts = unzip(docx);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : parts) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                             "word/document.xml", "word/media/image1.png", "word/media/image2.png"}));
  EXPECT_EQ(parts["word/media/image2.png"], read_all(store->images_dir() / (n.images[1].id + ".png")));

  const std::string& xml = parts["word/document.xml"];
  EXPECT_NE(xml.find(R"(<w:p><w:r><w:rPr><w:b/><w:sz w:val="38"/></w:rPr><w:t xml:space="preserve">)"
                     R"(Titel &lt;&amp;&gt; &quot;x&quot;</w:t></w:r></w:p>)"),
            std::string::npos);
  // Title, "a", "", "bc" (the form feed dropped), "" after the final line feed, two pictures.
  EXPECT_EQ(count(xml, "<w:p>"), 7u);
  EXPECT_NE(xml.find(R"(<w:t xml:space="preserve">bc</w:t>)"), std::string::npos);
  EXPECT_NE(xml.find(R"(<wp:extent cx="5715000" cy="2857500"/>)"), std::string::npos);
  EXPECT_NE(xml.find(R"(<wp:extent cx="2857500" cy="1905000"/>)"), std::string::npos);
  EXPECT_NE(xml.find(R"(<wp:docPr id="1" )"), std::string::npos);
  EXPECT_NE(xml.find(R"(<wp:docPr id="2" )"), std::string::npos);
  EXPECT_NE(xml.find(R"(r:embed="rIdImage2")"), std::string::npos);
  EXPECT_NE(parts["word/_rels/document.xml.rels"].find(R"(Id="rIdImage2" )"
                                                       R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" )"
                                                       R"(Target="media/image2.png")"),
            std::string::npos);

  // An empty body still has its one paragraph.
  export_file(*store, note("T", ""), "docx", out("leer.docx"));
  EXPECT_EQ(count(unzip(out("leer.docx"))["word/document.xml"], "<w:p>"), 2u);
}

// A real word processor reads the package: LibreOffice, where it is installed.
TEST_F(FormatsTest, DocxOpensInLibreOffice) {
  if (!have_tool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  auto n = note("Grüße <Titel>", "Erste Zeile\n\nשלום 你好\fEnde");
  n.images = {image(64, 32)};
  export_file(*store, n, "docx", out("lo.docx"));
  const auto profile = out("profile");
  int status = 0;
  run("cd " + quoted(folder.path()) + " && soffice -env:UserInstallation=file://" + profile.string() +
          " --headless --convert-to txt:Text lo.docx >/dev/null 2>&1",
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_all(out("lo.txt")), "\xEF\xBB\xBFGrüße <Titel>\nErste Zeile\n\nשלום 你好Ende\n\n");
}

TEST_F(FormatsTest, HundredThousandCharacters) {
  std::string body;
  while (body.size() < 100000) body += "Zeile mit Text und einem sehrlangenwortohneleerzeichendasweitergeht " + std::to_string(body.size()) + "\n";
  body.resize(100000);
  const auto n = note("Gross", body);
  for (const char* format : {"txt", "md", "pdf", "docx"}) {
    const auto path = out(std::string("gross.") + format);
    export_file(*store, n, format, path);
    EXPECT_GT(fs::file_size(path), 1000u) << format;
  }
  // A whole line from near the end.
  const std::string last = body.substr(body.rfind('\n', body.size() - 80) + 1, 40);
  const std::string text = run("pdftotext " + quoted(out("gross.pdf")) + " -");
  EXPECT_NE(squeezed(text).find(squeezed(last)), std::string::npos) << last;
  EXPECT_NE(unzip(out("gross.docx"))["word/document.xml"].find(last), std::string::npos);
}

}  // namespace
