// Rebuild and layout of a page with 200 list rows, headless.
#include <benchmark/benchmark.h>

#include "bench/toolkit_page.h"

namespace quorvel::bench {
namespace {

void rebuildAndLayout(benchmark::State& state) {
  FakeClock clock;
  ApproximateMeasurer measurer;
  App app(rowsApp(), clock, measurer);
  app.setViewport({900, 700});
  app.frame();
  for (auto _ : state) {
    RowsState::current->setState([] { RowsState::current->generation++; });
    app.frame();
  }
}
BENCHMARK(rebuildAndLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel::bench

BENCHMARK_MAIN();
