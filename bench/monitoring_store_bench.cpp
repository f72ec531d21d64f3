// Time of saveMonitoring and readMonitoring for a full state: 2000 encrypted
// queue entries and 100 history events (about 3.5 MB), against a plain
// write + flush + rename of the same bytes.
//   bench_monitoring_store [directory] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "agent/monitoring_store.h"
#include "common/json.h"
#include "platform/files.h"

using namespace quorvel;

namespace {

std::string base64url(std::mt19937& random, std::size_t length) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text(length, 'A');
  for (auto& c : text) c = alphabet[random() % 64];
  return text;
}

Json event(int i) {
  return Json{{"eventId", "app-17000000000" + std::to_string(i) + "-" + std::to_string(i * 7919)},
              {"occurredAt", "2025-01-15T10:20:30.123Z"},
              {"severity", "warning"},
              {"title", "Niski poziom baterii"},
              {"message", "Poziom naładowania baterii spadł do 14%."},
              {"details",
               {{"kind", "battery"}, {"detection", "threshold"}, {"level", "low"}, {"value", 14}}}};
}

Json largeState() {
  std::mt19937 random(42);
  Json queue = Json::array();
  for (int i = 0; i < 2000; ++i) {
    // The flattened envelope of one event for a 3072-bit company key.
    queue.push_back(Json{{"encrypted",
                          {{"protected", base64url(random, 110)},
                           {"encrypted_key", base64url(random, 512)},
                           {"iv", base64url(random, 16)},
                           {"ciphertext", base64url(random, 1080)},
                           {"tag", base64url(random, 22)}}}});
  }
  Json history = Json::array();
  for (int i = 0; i < 100; ++i) history.push_back(event(i));
  return Json{{"registrationId", "app-1700000000000000-123456789"},
              {"queue", queue},
              {"history", history},
              {"baseline", {{"charging", true}, {"os", "Windows 11 Pro 23H2 22631"}}},
              {"conditions", {{"battery", 1}, {"memory", 0}, {"disk:C:", 0}}},
              {"lastObservedAt", "2025-01-15T10:20:30.123Z"},
              {"administratorEvents", "process_tokens"},
              {"processBufferOverflow", 0}};
}

template <typename F>
double medianMillis(int rounds, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = argc > 1 ? argv[1] : ".";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  createDirectories(directory);
  const Json state = largeState();
  const std::string bytes = encodeJson(state);

  // Each operation and its plain reference take turns, so both meet the same
  // state of the disk and of the machine.
  const auto timed = [](auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  std::vector<double> saves, plains, reads, plainReads;
  for (int i = 0; i < rounds; ++i) {
    const auto save = [&] { saves.push_back(timed([&] { saveMonitoring(directory, state); })); };
    const auto plainSave = [&] {
      plains.push_back(timed([&] {
        writeFileReplacing(directory + "/plain.json", directory + "/plain.json.tmp", bytes);
      }));
    };
    if (i % 2) {
      save();
      plainSave();
    } else {
      plainSave();
      save();
    }
    reads.push_back(timed([&] {
      if (readMonitoring(directory).size() != state.size()) std::abort();
    }));
    plainReads.push_back(timed([&] {
      if (readFileIfExists(directory + "/plain.json")->size() != bytes.size()) std::abort();
    }));
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double save = median(saves), plain = median(plains), read = median(reads),
               plainRead = median(plainReads);
  // The two ways compared: the library's own dump and parse, and this
  // system's codec (the same bytes and values, see common/json.h).
  const double libraryEncode = medianMillis(rounds, [&] {
    if (state.dump(-1, ' ', false, Json::error_handler_t::replace).size() != bytes.size())
      std::abort();
  });
  const double encode = medianMillis(rounds, [&] {
    if (encodeJson(state).size() != bytes.size()) std::abort();
  });
  std::string kept;
  const double encodeKept = medianMillis(rounds, [&] {
    encodeJsonInto(state, kept);
    if (kept.size() != bytes.size()) std::abort();
  });
  // What saveMonitoring encodes, in its pieces, handed to a sink that only
  // counts.
  const double encodePieces = medianMillis(rounds, [&] {
    std::size_t written = 0;
    encodeJsonPieces(state, [&](std::string_view piece) { written += piece.size(); });
    if (written != bytes.size()) std::abort();
  });
  const double libraryDecode = medianMillis(rounds, [&] {
    if (Json::parse(bytes).size() != state.size()) std::abort();
  });
  const double decode = medianMillis(rounds, [&] {
    if (decodeObject(bytes).size() != state.size()) std::abort();
  });
  // What any reader that gives the values pays whatever it reads: building
  // as many values (here as a copy) and destroying them.
  std::vector<double> copies, destructions;
  for (int i = 0; i < rounds; ++i) {
    std::optional<Json> copy;
    copies.push_back(timed([&] { copy.emplace(state); }));
    destructions.push_back(timed([&] { copy.reset(); }));
  }
  const double copyValues = median(copies), destroyValues = median(destructions);
  if (state.dump(-1, ' ', false, Json::error_handler_t::replace) != bytes) std::abort();
  removeFile(directory + "/plain.json");
  removeFile(directory + "/monitoring.json");

  std::printf("state: %zu bytes (%.2f MB), %d rounds, medians\n", bytes.size(),
              bytes.size() / 1048576.0, rounds);
  std::printf("saveMonitoring                 %8.2f ms\n", save);
  std::printf("plain write+flush+rename       %8.2f ms\n", plain);
  std::printf("save / plain                   %8.2f\n", save / plain);
  std::printf("readMonitoring                 %8.2f ms\n", read);
  std::printf("plain read of the file         %8.2f ms\n", plainRead);
  std::printf("read / plain read              %8.2f\n", read / plainRead);
  std::printf("encode: library dump           %8.2f ms\n", libraryEncode);
  std::printf("encode: encodeJson             %8.2f ms\n", encode);
  std::printf("encode: into a kept buffer     %8.2f ms\n", encodeKept);
  std::printf("encode: in the save's pieces   %8.2f ms\n", encodePieces);
  std::printf("decode: library parse          %8.2f ms\n", libraryDecode);
  std::printf("decode: decodeObject           %8.2f ms\n", decode);
  std::printf("values: a copy of the state    %8.2f ms\n", copyValues);
  std::printf("values: destroying it          %8.2f ms\n", destroyValues);
  return 0;
}
