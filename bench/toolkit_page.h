// The page the toolkit benchmarks rebuild: a header that changes at every
// rebuild and 200 list rows (the size of a long application list).
#pragma once

#include <string>

#include "toolkit/widgets.h"

namespace quorvel::bench {

using namespace tk;

class RowsPage;
struct RowsState;
class RowsPage final : public StatefulWidget {
 public:
  std::unique_ptr<State> createState() const override;
};

struct RowsState final : StateOf<RowsPage> {
  int generation = 0;
  static inline RowsState* current = nullptr;
  void initState() override { current = this; }
  WidgetPtr build(BuildContext&) override {
    Widgets rows{make<Text>("Przebudowa " + std::to_string(generation), TextStyle{24})};
    for (int i = 0; i < 200; ++i)
      rows.push_back(make<ListRow>(nullptr, make<Text>("Aplikacja " + std::to_string(i), TextStyle{12}),
                                   make<Text>("1.2." + std::to_string(i) + "\nzz.vendor.app" + std::to_string(i),
                                              TextStyle{11})));
    return make<Page>(make<AppBar>(make<Text>("quorvel"), Widgets{}),
                      make<ScrollView>(make<MaxWidth>(560, make<Column>(rows, 0, CrossAxis::stretch))));
  }
};

inline std::unique_ptr<State> RowsPage::createState() const { return std::make_unique<RowsState>(); }

inline WidgetPtr rowsApp() {
  Theme t = Theme::material3(*lightSchemeFromSeed(0xFF1769D2), "DM Sans");
  return make<Application>("quorvel", t, make<RowsPage>());
}

}  // namespace quorvel::bench
