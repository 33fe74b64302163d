#pragma once

#include <string>
#include <vector>

namespace kelvane::testing {

/// A file of the corpus: its path below the corpus's root and its bytes.
struct CorpusFile {
    std::string path;
    std::string content;
};

/// What a valid file or archive member says: the path its result row shows (below the root) and its words.
struct CorpusText {
    std::string row;
    std::string text;
};

/// Several hundred small documents and archives in valid/, with their words spread by a seed, and in damaged/ the
/// copies and files that no reader may trip over: cut at several points, overwritten, random bytes, zip bombs, a
/// zip nested ten thousand deep, XML entity bombs and encrypted archives.
struct DocumentCorpus {
    std::vector<CorpusFile> files;
    /// Every text a search can find in valid/: one per document, one per archive member.
    std::vector<CorpusText> texts;
    /// The words spread over the texts; no word holds another.
    std::vector<std::string> vocabulary;
    /// Files of damaged/ that are no document at all, only a format's first bytes or none: each is unreadable.
    std::vector<std::string> garbage;
    /// Archives whose members are all encrypted: reported, but no failure of the file.
    std::vector<std::string> encrypted;
    /// Files whose XML declares entities that would expand to a word of the vocabulary (`kEntityWord`), or to
    /// what a file outside holds: their texts must hold neither.
    std::vector<std::string> entityBombs;
    static constexpr const char* kEntityWord = "zephyr";
};

/// The corpus that `seed` spreads its words by; the same seed gives the same bytes.
DocumentCorpus MakeDocumentCorpus(unsigned seed);

/// The rows of `corpus.texts` whose text holds `word`, compared without regard to ASCII letter case; sorted.
std::vector<std::string> RowsHolding(const DocumentCorpus& corpus, const std::string& word);

/// Whether `text` holds `word`, compared without regard to ASCII letter case.
bool HoldsWord(const std::string& text, const std::string& word);

} // namespace kelvane::testing
