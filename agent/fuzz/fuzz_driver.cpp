// A fuzzing engine of its own for a bounded run without libFuzzer: random inputs
// and mutations of the seed files given on the command line.
//   <target> ITERATIONS [SEED_FILE...]
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 100000;
  std::vector<std::vector<std::uint8_t>> seeds;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::mt19937_64 rng(20261219);
  const auto below = [&](std::size_t n) { return n ? std::size_t(rng() % n) : 0; };
  for (long i = 0; i < iterations; ++i) {
    std::vector<std::uint8_t> input;
    if (!seeds.empty() && i % 4 != 0) {
      input = seeds[below(seeds.size())];
      for (std::size_t m = 1 + below(4); m > 0; --m) {
        switch (below(4)) {
          case 0: if (!input.empty()) input[below(input.size())] = std::uint8_t(rng()); break;
          case 1: if (!input.empty()) input.resize(below(input.size())); break;
          case 2: input.insert(input.begin() + below(input.size() + 1), std::uint8_t(rng())); break;
          case 3: if (!input.empty()) input[below(input.size())] ^= std::uint8_t(1u << below(8)); break;
        }
      }
    } else {
      input.resize(below(64));
      for (auto& b : input) b = std::uint8_t(rng());
    }
    // An exact-size heap copy, so that any read past the end is caught by ASan.
    auto* copy = static_cast<std::uint8_t*>(std::malloc(input.size() ? input.size() : 1));
    std::copy(input.begin(), input.end(), copy);
    LLVMFuzzerTestOneInput(copy, input.size());
    std::free(copy);
  }
  return 0;
}
