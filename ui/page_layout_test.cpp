// The registered page's blocks on one column: every card, button and box
// spans the column's width, and one gap lies between any two blocks, inside
// the panels as well as between them.
#include <gtest/gtest.h>


#include "toolkit/tester.h"
#include "ui/brand.h"
#include "ui/device_information.h"
#include "ui/monitoring_information.h"
#include "ui/registration_page.h"
#include "ui/testing/ui_fixture.h"

namespace quorvel::ui {
namespace {

using namespace tk;

using testing::fixture;

// Keeps the workers' jobs until the test runs them, on the test's thread.
class QueuedRunner final : public TaskRunner {
 public:
  void run(std::function<void()> work, std::function<void(std::exception_ptr)> done) override {
    jobs.emplace_back([work = std::move(work), done = std::move(done)] {
      std::exception_ptr failure;
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      done(failure);
    });
  }
  void post(std::function<void()> task) override { jobs.push_back(std::move(task)); }
  void settle(Tester& t) {
    t.pump();
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.erase(jobs.begin());
      job();
      t.pump();
    }
  }
  std::vector<std::function<void()>> jobs;
};

class RegisteredServices final : public RegistrationServices {
 public:
  std::optional<std::string> readRecord() override {
    return Json{{"server", "https://app.quorvel.example"}, {"token", "t"}, {"enabled", true}}.dump();
  }
  bool synchronize() override { return true; }
  std::string registrationServer() override { return "https://app.quorvel.example"; }
  std::string serverOrigin(const std::string& address) override { return address; }
  std::unique_ptr<EnrolmentClient> openClient(const std::string&) override { return nullptr; }
  void configureBackground(const std::string&, const std::string&) override {}
  void disableBackground() override {}
  Json collectReport() override { return fixture("report.json"); }
  Json collectCapacity() override { return Json::object(); }
  Json collectPhone() override { return Json::object(); }
  Json monitoringSummary() override { return fixture("summary.json"); }
  std::string normalizeCode(const std::string& code) override { return code; }
  void hideWindow() override {}
};

// The first Column at or below `e`.
Element* columnIn(Element* e) {
  while (e && !e->widgetAs<Column>()) e = e->childCount() ? &e->child(0) : nullptr;
  return e;
}

// The element that lays `e` out: `e`, or the first render element below it.
Element* rendered(Element* e) {
  while (e->widget().kind() != WidgetKind::render && e->childCount()) e = &e->child(0);
  return e;
}

// The page column's blocks in order, the panels' own blocks in their place.
std::vector<Element*> blocks(Element* column) {
  std::vector<Element*> out;
  for (std::size_t i = 0; i < column->childCount(); ++i) {
    Element* item = &column->child(i);
    if (item->widgetAs<DeviceInformation>() || item->widgetAs<MonitoringInformation>()) {
      for (Element* inner : blocks(columnIn(item))) out.push_back(inner);
    } else {
      out.push_back(rendered(item));
    }
  }
  return out;
}

// What a block shows of itself: a card's painted rect lies inside its margin.
Rect shown(const Element& e) {
  if (e.widgetAs<Card>()) return e.rect.deflate(e.theme().card.margin);
  return e.rect;
}

TEST(PageLayout, RegisteredPageHasOneColumnWidthAndOneGap) {
  RegistrationEnvironment env;
  env.services = std::make_shared<RegisteredServices>();
  auto runner = std::make_shared<QueuedRunner>();
  env.runner = runner;
  for (double viewport : {1300.0, 600.0}) {
    SCOPED_TRACE(viewport);
    Tester t(make<Application>("quorvel", QuorvelBrand::theme(), make<RegistrationPage>(env)), {viewport, 900});
    runner->settle(t);
    t.tapText(texts::kSendNow);  // shows the message box
    runner->settle(t);
    ExpansionTile::toggle(*Tester::need(t.findKey(DeviceInformation::kSoftwareTileKey), "applications tile"));
    runner->settle(t);
    ASSERT_TRUE(t.hasText(texts::kSent));
    Element* page = Tester::need(t.find([](const Element& e) {
                                   return e.widgetAs<Padding>() && e.parent() && e.parent()->widgetAs<MaxWidth>();
                                 }),
                                 "page column");
    Element* column = columnIn(page);
    double left = column->rect.x, right = column->rect.right();
    EXPECT_DOUBLE_EQ(right - left, std::min(viewport, layout::kColumnWidth) - 2 * layout::kPadding);

    std::vector<Element*> all = blocks(column);
    int cards = 0, wide = 0;
    for (Element* b : all) {
      bool spans = b->widgetAs<Card>() || b->widgetAs<Box>() || b->widgetAs<FilledButton>() ||
                   b->widgetAs<TextButton>() || b->widgetAs<LayoutBuilder>();
      if (!spans) continue;
      ++wide;
      cards += b->widgetAs<Card>() != nullptr;
      EXPECT_DOUBLE_EQ(shown(*b).x, left) << b->widget().key;
      EXPECT_DOUBLE_EQ(shown(*b).right(), right) << b->widget().key;
    }
    // The status card, the computer and power sections, the applications, the
    // monitoring section and the events.
    EXPECT_EQ(cards, 6);
    EXPECT_GE(wide, 10);
    for (std::size_t i = 1; i < all.size(); ++i)
      EXPECT_DOUBLE_EQ(shown(*all[i]).y - shown(*all[i - 1]).bottom(), layout::kGap) << "before block " << i;

    // The capacity cards: their outer edges on the column's, one grid gap between them.
    auto capacity = t.findType<CapacityCard>();
    ASSERT_EQ(capacity.size(), 3u);
    const Element* a = capacity[0]->ancestor<SizedBox>();
    const Element* b = capacity[1]->ancestor<SizedBox>();
    EXPECT_DOUBLE_EQ(a->rect.x, left);
    if (right - left >= 460) {
      EXPECT_DOUBLE_EQ(b->rect.x - a->rect.right(), layout::kGridGap);
      EXPECT_DOUBLE_EQ(b->rect.right(), right);
    } else {
      EXPECT_DOUBLE_EQ(b->rect.y - a->rect.bottom(), layout::kGridGap);
      EXPECT_DOUBLE_EQ(b->rect.right(), right);
    }
  }
}

}  // namespace
}  // namespace quorvel::ui
