// Writes the corpus of documents and archives the tests search (valid files and their damaged and hostile copies)
// into a folder, for the benchmarks and for a look at the window: COPIES copies in copy-1/, copy-2/, ..., each
// with its words spread by its own seed.
//
//   make_corpus FOLDER [COPIES]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "document_corpus.h"

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: make_corpus FOLDER [COPIES]\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int copies = argc == 3 ? std::atoi(argv[2]) : 1;
    if (copies < 1) {
        std::fputs("make_corpus: COPIES must be a whole number from 1\n", stderr);
        return 2;
    }
    std::size_t files = 0;
    for (int copy = 1; copy <= copies; ++copy) {
        const auto corpus = kelvane::testing::MakeDocumentCorpus(24 + static_cast<unsigned>(copy) - 1);
        const std::filesystem::path base = copies == 1 ? folder : folder / ("copy-" + std::to_string(copy));
        for (const auto& file : corpus.files) {
            const std::filesystem::path path = base / file.path;
            std::error_code error;
            std::filesystem::create_directories(path.parent_path(), error);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
            if (!out) {
                std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
                return 1;
            }
            ++files;
        }
    }
    std::printf("%zu files in %s\n", files, folder.c_str());
    return 0;
}
