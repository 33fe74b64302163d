#include "document_corpus.h"

#include <algorithm>
#include <cstdint>
#include <random>

#include "document_writer.h"

namespace kelvane::testing {

namespace {

const std::vector<std::string> kVocabulary = { "amber", "birch", "cobalt", "dune", "ember", "fjord", "garnet", "harbor",
    "indigo", "juniper", "kestrel", "lagoon", "meadow", "nectar", "onyx", "pebble", "quartz", "raven", "saffron",
    "tundra", "umber", "violet", "willow", "zephyr" };

// The generator's raw output only: the distributions of the standard library differ between its implementations,
// and the corpus must be the same everywhere.
class Words {
public:
    explicit Words(unsigned seed)
        : m_random(seed)
    {
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(m_random() % n); }
    /// Two to six words of the vocabulary between fillers, some of them capitalised.
    std::string text()
    {
        static const char* const fillers[] = { "the", "and", "of", "a", "to" };
        std::string out;
        const std::size_t count = 2 + below(5);
        for (std::size_t i = 0; i < count; ++i) {
            if (!out.empty())
                out += std::string(" ") + fillers[below(5)] + " ";
            std::string word = kVocabulary[below(kVocabulary.size())];
            if (below(4) == 0)
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            out += word;
        }
        return out;
    }
    std::vector<std::string> texts(std::size_t most)
    {
        std::vector<std::string> out(1 + below(most));
        for (std::string& t : out)
            t = text();
        return out;
    }
    std::string bytes(std::size_t size)
    {
        std::string out(size, '\0');
        for (char& c : out)
            c = static_cast<char>(m_random() & 0xff);
        return out;
    }

private:
    std::mt19937 m_random;
};

std::string joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& t : texts)
        out += t + "\n";
    return out;
}

std::string numbered(const char* kind, std::size_t i, const char* extension)
{
    std::string n = std::to_string(i);
    n.insert(0, 3 - std::min<std::size_t>(3, n.size()), '0');
    return std::string(kind) + "-" + n + extension;
}

// A billion laughs: nine levels of ten references each, the first holding the word; and an entity that names a
// file of the system.
std::string entityDeclarations(const std::string& root)
{
    std::string out = "<!DOCTYPE " + root + " [<!ENTITY e0 \"" + DocumentCorpus::kEntityWord + " \">";
    for (int level = 1; level <= 9; ++level) {
        out += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            out += "&e" + std::to_string(level - 1) + ";";
        out += "\">";
    }
    return out + "<!ENTITY outside SYSTEM \"file:///etc/passwd\">]>";
}

const char kXml[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

void addEntityBombs(DocumentCorpus& corpus)
{
    const std::string refs = "&e9; &outside;";
    const std::string docx = std::string(kXml) + entityDeclarations("w:document")
        + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
          "<w:t>"
        + refs + "</w:t></w:r></w:p></w:body></w:document>";
    const std::string odt = std::string(kXml) + entityDeclarations("office:document-content")
        + "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text><text:p>"
        + refs + "</text:p></office:text></office:body></office:document-content>";
    const std::string shared
        = std::string(kXml) + entityDeclarations("sst") + "<sst xmlns=\"x\"><si><t>" + refs + "</t></si></sst>";
    const std::string chapter = std::string(kXml) + entityDeclarations("html")
        + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>" + refs + "</p></body></html>";
    const std::vector<CorpusFile> bombs = {
        { "damaged/entity-laughs.docx",
            MakeArchive(ArchiveFormat::Zip,
                { { "[Content_Types].xml", std::string(kXml) + "<Types/>" }, { "word/document.xml", docx } }) },
        { "damaged/entity-laughs.odt",
            MakeArchive(ArchiveFormat::ZipStored,
                { { "mimetype", "application/vnd.oasis.opendocument.text" }, { "content.xml", odt } }) },
        { "damaged/entity-laughs.xlsx",
            MakeArchive(ArchiveFormat::Zip,
                { { "[Content_Types].xml", std::string(kXml) + "<Types/>" }, { "xl/sharedStrings.xml", shared } }) },
        { "damaged/entity-laughs.epub",
            MakeArchive(ArchiveFormat::ZipStored,
                { { "mimetype", "application/epub+zip" }, { "OEBPS/chapter1.xhtml", chapter } }) },
    };
    for (const CorpusFile& bomb : bombs) {
        corpus.files.push_back(bomb);
        corpus.entityBombs.push_back(bomb.path);
    }
}

} // namespace

DocumentCorpus MakeDocumentCorpus(unsigned seed)
{
    DocumentCorpus corpus;
    corpus.vocabulary = kVocabulary;
    Words words(seed);
    const auto addDocument = [&](const std::string& name, std::string content, const std::vector<std::string>& texts) {
        corpus.files.push_back({ "valid/" + name, std::move(content) });
        corpus.texts.push_back({ "valid/" + name, joined(texts) });
    };
    const auto addArchive = [&](const std::string& name, ArchiveFormat format) {
        Members members;
        const std::size_t count = 1 + words.below(4);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string member
                = (words.below(2) == 0 ? "" : "part" + std::to_string(words.below(3)) + "/") + numbered("m", i, ".txt");
            members.push_back({ member, words.text() + "\n" });
            corpus.texts.push_back({ "valid/" + name + "/" + member, members.back().second });
        }
        corpus.files.push_back({ "valid/" + name, MakeArchive(format, members) });
    };

    for (std::size_t i = 0; i < 60; ++i) {
        const auto pages = words.texts(3);
        addDocument(numbered("pdf", i, ".pdf"), MakePdf(pages), pages);
    }
    for (std::size_t i = 0; i < 40; ++i) {
        const auto paragraphs = words.texts(3);
        addDocument(numbered("docx", i, ".docx"), MakeDocx(paragraphs), paragraphs);
    }
    for (std::size_t i = 0; i < 30; ++i) {
        const auto paragraphs = words.texts(3);
        std::string body = "<office:text>";
        for (const std::string& p : paragraphs)
            body += "<text:p>" + p + "</text:p>";
        addDocument(numbered("odt", i, ".odt"),
            MakeOpenDocument("application/vnd.oasis.opendocument.text", body + "</office:text>"), paragraphs);
    }
    for (std::size_t i = 0; i < 30; ++i) {
        const auto strings = words.texts(3);
        addDocument(numbered("xlsx", i, ".xlsx"), MakeXlsx(strings, std::to_string(words.below(100000))), strings);
    }
    for (std::size_t i = 0; i < 20; ++i) {
        const auto chapters = words.texts(3);
        addDocument(numbered("epub", i, ".epub"), MakeEpub(chapters), chapters);
    }
    for (std::size_t i = 0; i < 40; ++i)
        addArchive(numbered("zip", i, ".zip"), ArchiveFormat::Zip);
    for (std::size_t i = 0; i < 30; ++i)
        addArchive(numbered("tar", i, ".tar.gz"), ArchiveFormat::TarGz);
    for (std::size_t i = 0; i < 20; ++i)
        addArchive(numbered("7z", i, ".7z"), ArchiveFormat::SevenZip);
    for (std::size_t i = 0; i < 10; ++i) {
        const std::string text = words.text() + "\n";
        addDocument(numbered("plain", i, ".txt"), text, { text });
    }
    const std::string deep = words.text() + "\n";
    addDocument("nested-2.zip", MakeNestedZip(2, "deep.txt", deep), {});
    corpus.texts.back() = { "valid/nested-2.zip/n.zip/deep.txt", deep };

    // Copies of every sixth valid file, cut at three points and overwritten in the middle: what they still hold
    // may be found, and none of them may cost more than itself.
    const std::size_t valid = corpus.files.size();
    for (std::size_t i = 0; i < valid; i += 6) {
        const CorpusFile& original = corpus.files[i];
        const std::string name = original.path.substr(original.path.find('/') + 1);
        const std::string& bytes = original.content;
        std::size_t lastCut = 0;
        for (const std::size_t cut : { bytes.size() / 3, bytes.size() * 2 / 3, bytes.size() - 7 }) {
            // A short file may give the same point twice.
            if (cut == lastCut)
                continue;
            lastCut = cut;
            corpus.files.push_back({ "damaged/cut" + std::to_string(cut) + "-" + name, bytes.substr(0, cut) });
        }
        std::string spoilt = bytes;
        const std::size_t at = words.below(spoilt.size() / 2 + 1) + spoilt.size() / 4;
        const std::string noise = words.bytes(std::min<std::size_t>(64, spoilt.size() - at));
        spoilt.replace(at, noise.size(), noise);
        corpus.files.push_back({ "damaged/spoilt-" + name, spoilt });
    }

    // Random bytes, bare or behind the first bytes of the format their name gives.
    const std::pair<const char*, std::string> formats[] = { { ".pdf", "%PDF-1.4\n" }, { ".docx", "PK\x03\x04" },
        { ".odt", "PK\x03\x04" }, { ".xlsx", "PK\x03\x04" }, { ".epub", "PK\x03\x04" }, { ".zip", "PK\x03\x04" },
        { ".tar.gz", "\x1f\x8b\x08" }, { ".7z", std::string("7z\xbc\xaf\x27\x1c", 6) } };
    std::size_t n = 0;
    for (const auto& [extension, magic] : formats)
        for (const bool withMagic : { false, true }) {
            const std::string path = "damaged/" + numbered("noise", n++, extension);
            corpus.files.push_back(
                { path, (withMagic ? magic : std::string()) + words.bytes(500 + words.below(3500)) });
            if (withMagic)
                corpus.garbage.push_back(path);
        }

    // Bombs, all of text (binary members are passed by after their first bytes): a member that inflates a
    // thousandfold; archives of archives of such members; a compressed tar of one long run of a letter; a zip
    // nested ten thousand deep.
    const std::string run(1u << 20, 'z');
    corpus.files.push_back({ "damaged/bomb-ratio.zip",
        MakeArchive(ArchiveFormat::Zip, { { "big.txt", std::string(8u << 20, 'a') }, { "small.txt", "fine" } }) });
    Members inner;
    for (int i = 0; i < 8; ++i)
        inner.push_back({ "run" + std::to_string(i) + ".txt", run });
    const std::string level1 = MakeArchive(ArchiveFormat::Zip, inner);
    Members outer;
    for (int i = 0; i < 8; ++i)
        outer.push_back({ "level" + std::to_string(i) + ".zip", level1 });
    corpus.files.push_back({ "damaged/bomb-nested.zip", MakeArchive(ArchiveFormat::Zip, outer) });
    corpus.files.push_back({ "damaged/bomb-run.tar.gz",
        MakeArchive(ArchiveFormat::TarGz, { { "run.txt", std::string(16u << 20, 'z') } }) });
    corpus.files.push_back({ "damaged/nest-10000.zip", MakeNestedZip(10000, "deep.txt", "the innermost amber") });

    addEntityBombs(corpus);

    for (const char* name : { "damaged/locked-1.zip", "damaged/locked-2.zip" }) {
        corpus.files.push_back({ name,
            MakeArchive(ArchiveFormat::Zip, { { "secret.txt", words.text() }, { "more/notes.txt", words.text() } },
                "a passphrase") });
        corpus.encrypted.push_back(name);
    }
    return corpus;
}

bool HoldsWord(const std::string& text, const std::string& word)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), word.begin(), word.end(), [&](char a, char b) {
        return lower(a) == lower(b);
    }) != text.end();
}

std::vector<std::string> RowsHolding(const DocumentCorpus& corpus, const std::string& word)
{
    std::vector<std::string> rows;
    for (const CorpusText& text : corpus.texts)
        if (HoldsWord(text.text, word))
            rows.push_back(text.row);
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace kelvane::testing
