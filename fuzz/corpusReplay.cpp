// Runs every input of the fuzz corpus once through the fuzz target's checks, in the
// ordinary builds: every input the fuzzer ever found worth keeping, failures once found
// included, stays a regression test. A case that breaks a rule ends the program with
// its description (fuzzOneInput.cpp).
//
//   fuzzCorpusReplay [--shard K/N] FILE_OR_DIRECTORY...
//
// With --shard, only the K-th of every N inputs (in the order of their paths), so that
// CTest can spread the corpus over several processes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    std::size_t shard = 1, shards = 1;
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shard") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%zu/%zu", &shard, &shards) != 2 || shard < 1 || shard > shards) {
                std::fprintf(stderr, "fuzzCorpusReplay: --shard %s: give K/N with 1 <= K <= N\n", argv[i]);
                return 2;
            }
        } else if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    for (std::size_t i = shard - 1; i < inputs.size(); i += shards) {
        std::ifstream in(inputs[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "fuzzCorpusReplay: %s cannot be opened\n", inputs[i].c_str());
            return 1;
        }
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++count;
    }
    std::printf("fuzzCorpusReplay: %d inputs, no failure\n", count);
    return count > 0 ? 0 : 1;
}
