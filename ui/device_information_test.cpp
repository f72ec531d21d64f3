/*
 * Checks the formatting functions by direct calls, the single cards and sections in a Tester, and
 * the whole panel through a Panel that takes a JSON map and can be handed another one. Elements
 * are found by text, type or key, and the value of a row by walking from its label, so the helpers
 * depend on how a row is nested. Application rows can be found only while the software tile is
 * open, which is why openSoftware comes before any look at them. The steps of the paging and
 * search tests share one panel, so each starts from the state the one before it left.
 */
#include "ui/device_information.h"

#include <gtest/gtest.h>

#include <clocale>

#include "toolkit/tester.h"
#include "ui/brand.h"
#include "ui/testing/fed_panel.h"
#include "ui/testing/ui_fixture.h"

namespace quorvel::ui {
namespace {

using namespace tk;

using testing::themed;

// The information map the screen would hand the panel.
struct Panel : testing::FedPanel<DeviceInformation> {
  // The height is fixed at 700. The width is open to the caller because the number of cards on a
  // line depends on it.
  explicit Panel(Json information, double width = 900) : FedPanel(std::move(information), Size{width, 700}) {}
};

using testing::fixture;

// The value half of the info row labelled `label`.
Element* valueOf(Tester& t, const std::string& label) {
  Element* l = Tester::need(t.findText(label), label);
  // Goes from the label's text up through its half to the row, then down into the second half to
  // the text there. A change to the nesting that halves() builds would break this walk.
  Element* row = l->parent()->parent();
  return &row->child(1).child(0);
}
std::string valueText(Tester& t, const std::string& label) { return valueOf(t, label)->widgetAs<Text>()->text; }
Color valueColor(Tester& t, const std::string& label) { return Text::resolvedStyle(*valueOf(t, label)).color; }

std::vector<std::string> rowTitles(Tester& t) {
  std::vector<std::string> out;
  // A row without a title adds an empty string, so the size of the result is still the number of
  // rows.
  for (Element* r : t.findType<ListRow>()) out.push_back(r->widgetAs<ListRow>()->title ? r->child(0).widgetAs<Text>()->text : "");
  return out;
}

Element* softwareTile(Tester& t) { return t.findKey(DeviceInformation::kSoftwareTileKey); }

// Taps only a closed tile, since a tap on an open one would close it. Calling this twice therefore
// leaves the tile open.
void openSoftware(Tester& t) {
  Element* tile = Tester::need(softwareTile(t), "software tile");
  if (!ExpansionTile::isOpen(*tile)) t.tap(tile);
}

// The text replaces what the field held and does not add to it. The field sits inside the software
// tile, so the tile has to be open.
void search(Tester& t, const std::string& text) {
  t.enterText(Tester::need(t.findKey(DeviceInformation::kSearchKey), "search field"), text);
}

// One case or more for each branch of reading(): null, the empty string, both booleans, and
// numbers and text that go on to textForm.
TEST(Reading, ValuesAsText) {
  struct Case {
    Json value;
    const char* text;
  } cases[] = {
      {Json(), "Brak odczytu"}, {"", "Brak odczytu"}, {true, "Tak"}, {false, "Nie"},
      {42, "42"},               {"23H2", "23H2"},     {-7, "-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(reading(c.value), c.text) << c.value.dump();
}

TEST(Gib, OneDecimalHalfUpWithAFullStop) {
  // Formatting must not follow a locale that writes a decimal comma.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that the returned
  // pointer refers to.
  std::string saved = previous ? previous : "C";
  std::setlocale(LC_NUMERIC, "pl_PL.UTF-8");
  // The two cases around 53687091 stand on either side of half a tenth, which is 53687091.2 bytes:
  // one byte more turns "0.0 GB" into "0.1 GB". 268435456 is exactly 2.5 tenths and must go up.
  // The last case shows that large sizes stay in gigabytes, without grouping of the digits.
  struct Case {
    long double bytes;
    const char* text;
  } cases[] = {
      {16106127360.0L, "15.0 GB"}, {268435456.0L, "0.3 GB"},     {0, "0.0 GB"},
      {17179869184.0L, "16.0 GB"}, {1073741824.0L, "1.0 GB"},    {107374182.0L, "0.1 GB"},
      {53687091.0L, "0.0 GB"},     {53687092.0L, "0.1 GB"},      {511101108224.0L, "476.0 GB"},
      {1099511627776.0L * 3, "3072.0 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(gib(c.bytes), c.text) << static_cast<double>(c.bytes);
  // The locale belongs to the whole process, so it is put back for the tests that run after this
  // one.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(InfoRow, MissingValueIsLighterEmptyTextIsNot) {
  Tester t(themed(make<Column>(Widgets{infoRow("A", Json()), infoRow("B", ""), infoRow("C", 5)})));
  t.pump();
  EXPECT_EQ(valueText(t, "A"), "Brak odczytu");
  EXPECT_EQ(valueColor(t, "A"), panel::missingText);
  EXPECT_EQ(valueText(t, "B"), "Brak odczytu");
  // Row B reads the same words as row A, so the colour is the one thing that tells an empty text
  // from a missing value.
  EXPECT_EQ(valueColor(t, "B"), panel::valueText);
  EXPECT_EQ(valueText(t, "C"), "5");
  EXPECT_EQ(Text::resolvedStyle(*t.findText("C")).color, panel::labelText);
  // Equal halves: the value starts half the row plus half the gap in.
  Element* label = t.findText("A");
  Element* value = valueOf(t, "A");
  EXPECT_DOUBLE_EQ(label->rect.width, value->rect.width);
  // The label's rectangle has to span its whole half for this to hold; one that hugged the letter
  // "A" would leave a much wider gap.
  EXPECT_DOUBLE_EQ(value->rect.x - label->rect.right(), 12);
}

struct CardCase {
  Json total, free;
  const char* percent;
  const char* detail;  // nullptr: the invalid text
  double share;
};

// The integer literals are stored as signed, so these cases take the 128-bit comparison, and the
// pair written with a decimal point takes the double one. The case of −100 and −200 has free below
// total and is still invalid, because the total must be above zero.
TEST(CapacityCard, ShareRoundingAndValidity) {
  const CardCase cases[] = {
      {17179869184, 4294967296, "75%", "Zajęte: 12.0 GB\nWolne: 4.0 GB\nRazem: 16.0 GB", 0.75},
      {8589934592, 7516192768, "13%", "Zajęte: 1.0 GB\nWolne: 7.0 GB\nRazem: 8.0 GB", 0.125},
      {8589934592, 8589934592, "0%", "Zajęte: 0.0 GB\nWolne: 8.0 GB\nRazem: 8.0 GB", 0},
      {8589934592, 0, "100%", "Zajęte: 8.0 GB\nWolne: 0.0 GB\nRazem: 8.0 GB", 1},
      {1073741824.0, 268435456.0, "75%", "Zajęte: 0.8 GB\nWolne: 0.3 GB\nRazem: 1.0 GB", 0.75},
      {0, 0, "—", nullptr, 0},
      {100, -1, "—", nullptr, 0},
      {100, 101, "—", nullptr, 0},
      {100, Json(), "—", nullptr, 0},
      {Json(), 50, "—", nullptr, 0},
      {"100", 50, "—", nullptr, 0},
      {100, "50", "—", nullptr, 0},
      {-100, -200, "—", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total.dump() + " / " + c.free.dump());
    Tester t(themed(make<CapacityCard>("Dysk", c.total, c.free)));
    t.pump();
    EXPECT_TRUE(t.hasText("Dysk"));
    EXPECT_TRUE(t.hasText(c.percent));
    EXPECT_TRUE(t.hasText(c.detail ? c.detail : CapacityCard::kInvalid));
    auto rings = t.findType<Ring>();
    // Stops here if the count differs, since the next line reads the first ring.
    ASSERT_EQ(rings.size(), 1u);
    const Ring* ring = rings[0]->widgetAs<Ring>();
    // The ring gets the exact share and not the rounded percentage: 0.125 where the text says
    // "13%".
    EXPECT_DOUBLE_EQ(ring->value, c.share);
    EXPECT_EQ(ring->diameter, 44);
    EXPECT_EQ(ring->stroke, 5);
    EXPECT_EQ(ring->track, panel::ringTrack);
    EXPECT_EQ(Text::resolvedStyle(*t.findText(c.percent)).size, 11);
  }
}

TEST(DeviceInformation, EmptyMapShowsOnlyAnEmptyMemoryCard) {
  Panel p(Json::object());
  auto cards = p.t().findType<CapacityCard>();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_TRUE(p.t().hasText("Pamięć RAM"));
  EXPECT_TRUE(p.t().hasText("—"));
  EXPECT_TRUE(p.t().hasText(CapacityCard::kInvalid));
  // The track alone: an empty ring, never a spinner.
  RecordingCanvas canvas = p.t().paint();
  int arcs = 0;
  for (auto& op : canvas.ops)
    if (op.kind == PaintOp::arc) {
      ++arcs;
      EXPECT_EQ(op.color, panel::ringTrack);
    }
  // The colour check in the loop rules out an arc for the used share, and the count rules out a
  // missing or doubled track.
  EXPECT_EQ(arcs, 1);
  EXPECT_TRUE(p.t().findType<LinearProgress>().empty());
  EXPECT_TRUE(p.t().findType<InformationSection>().empty());
  EXPECT_FALSE(p.t().findTextContaining("Zainstalowane aplikacje"));
}

// An absent free amount must not be taken for zero, which would show the memory as 100% used.
TEST(DeviceInformation, MemoryWithoutFreeIsInvalid) {
  Panel p(Json{{"memoryBytes", 17179869184}});
  EXPECT_TRUE(p.t().hasText(CapacityCard::kInvalid));
}

// Together with the memory this gives four cards, enough for two full lines of two. The amounts
// are tiny because only names and positions matter here.
Json threeDisks() {
  return {{"memoryBytes", 17179869184},
          {"freeMemoryBytes", 4294967296},
          {"disks",
           {{{"name", "C:"}, {"totalBytes", 1000}, {"freeBytes", 500}},
            {{"name", "D:"}, {"totalBytes", 1000}, {"freeBytes", 250}},
            {{"name", "E:"}, {"totalBytes", 1000}, {"freeBytes", 0}}}}};
}

TEST(DeviceInformation, CardsWrapByWidth) {
  struct Case {
    // 459 and 460 lie on either side of the switch to two cards a line. The widths follow from the
    // gap of 8: (460 − 8) / 2 = 226, (512 − 8) / 2 = 252 and (900 − 8) / 2 = 446.
    double width, cardWidth;
    int perLine;
  } cases[] = {{459, 459, 1}, {460, 226, 2}, {512, 252, 2}, {900, 446, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Panel p(threeDisks(), c.width);
    auto cards = p.t().findType<CapacityCard>();
    // The code below indexes up to the third card, so a wrong count has to end the test here.
    ASSERT_EQ(cards.size(), 4u);
    std::vector<std::string> names;
    for (Element* e : cards) {
      names.push_back(e->widgetAs<CapacityCard>()->name);
      EXPECT_DOUBLE_EQ(e->size.width, c.cardWidth);
    }
    // Memory comes first and the disks follow in the order of the list.
    EXPECT_EQ(names, (std::vector<std::string>{"Pamięć RAM", "C:", "D:", "E:"}));
    if (c.perLine == 1) {
      for (std::size_t i = 1; i < cards.size(); ++i) {
        EXPECT_DOUBLE_EQ(cards[i]->rect.x, cards[0]->rect.x);
        EXPECT_DOUBLE_EQ(cards[i]->rect.y - cards[i - 1]->rect.bottom(), 8);
      }
    } else {
      EXPECT_DOUBLE_EQ(cards[1]->rect.y, cards[0]->rect.y);
      EXPECT_DOUBLE_EQ(cards[1]->rect.x - cards[0]->rect.right(), 8);
      // The third card starts the second line, directly under the first card.
      EXPECT_DOUBLE_EQ(cards[2]->rect.x, cards[0]->rect.x);
      EXPECT_DOUBLE_EQ(cards[2]->rect.y - cards[0]->rect.bottom(), 8);
    }
  }
}

TEST(DeviceInformation, PowerRows) {
  // A null percentage must read as missing and not as "null%". The last three cases mark the limit
  // for the section: an empty object shows it, while a string or an array does not.
  struct Case {
    Json power;
    bool shown;
    const char *battery, *charging, *saving;
  } cases[] = {
      {{{"batteryPercent", 85}, {"charging", false}}, true, "85%", "Nie", "Brak odczytu"},
      {{{"batteryPercent", 100}, {"charging", true}, {"powerSaving", true}}, true, "100%", "Tak", "Tak"},
      {{{"batteryPercent", nullptr}}, true, "Brak odczytu", "Brak odczytu", "Brak odczytu"},
      {Json::object(), true, "Brak odczytu", "Brak odczytu", "Brak odczytu"},
      {"none", false, "", "", ""},
      {Json::array(), false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.power.dump());
    Panel p(Json{{"power", c.power}});
    ASSERT_EQ(p.t().hasText("Zasilanie"), c.shown);
    // A hidden section has no rows, so there are no labels to look up.
    if (!c.shown) continue;
    EXPECT_EQ(valueText(p.t(), "Bateria"), c.battery);
    EXPECT_EQ(valueText(p.t(), "Ładowanie"), c.charging);
    EXPECT_EQ(valueText(p.t(), "Oszczędzanie energii"), c.saving);
  }
  Panel p(Json{{"power", {{"batteryPercent", 85}, {"charging", false}}}});
  EXPECT_EQ(valueColor(p.t(), "Bateria"), panel::valueText);
  // False is a reading like any other and keeps the normal colour; the absent powerSaving value
  // below it is the lighter one.
  EXPECT_EQ(valueColor(p.t(), "Ładowanie"), panel::valueText);
  EXPECT_EQ(valueColor(p.t(), "Oszczędzanie energii"), panel::missingText);
}

TEST(DeviceInformation, ComputerSection) {
  // Only a system name or a processor that is not null opens the section. An empty name is enough,
  // while a host name with a version is not.
  struct Case {
    Json info;
    bool shown;
  } cases[] = {
      {{{"osName", ""}}, true},
      {{{"cpu", "Intel"}}, true},
      {{{"osName", nullptr}, {"cpu", nullptr}, {"hostName", "PC"}}, false},
      {{{"hostName", "PC"}, {"osVersion", "23H2"}}, false},
  };
  for (const auto& c : cases) {
    Panel p(c.info);
    EXPECT_EQ(p.t().hasText("Dane komputera"), c.shown) << c.info.dump();
  }
  // The empty osName opens the section, and then all five rows are there whether their values are
  // or not. System and Procesor read the same words but differ in colour, one being empty and the
  // other absent.
  Panel p(Json{{"hostName", "BIURO-07"}, {"osName", ""}, {"osVersion", "23H2"}});
  std::vector<std::string> labels;
  for (const char* l : {"Nazwa", "System", "Wersja", "Architektura", "Procesor"})
    labels.push_back(valueText(p.t(), l));
  EXPECT_EQ(labels, (std::vector<std::string>{"BIURO-07", "Brak odczytu", "23H2", "Brak odczytu", "Brak odczytu"}));
  EXPECT_EQ(valueColor(p.t(), "System"), panel::valueText);
  EXPECT_EQ(valueColor(p.t(), "Procesor"), panel::missingText);
  EXPECT_EQ(valueColor(p.t(), "Architektura"), panel::missingText);
}

TEST(InformationSection, HeaderBadgeAndRowsAsWideAsTheCard) {
  Tester t(themed(make<InformationSection>("Tytuł", icons::desktopWindows, Widgets{infoRow("A", 1), infoRow("B", 2)})));
  t.pump();
  auto icons_ = t.findType<Icon>();
  ASSERT_EQ(icons_.size(), 1u);
  EXPECT_EQ(icons_[0]->widgetAs<Icon>()->size, 20);
  EXPECT_EQ(icons_[0]->widgetAs<Icon>()->resolvedColor(*icons_[0]), brand::primary);
  EXPECT_EQ(Text::resolvedStyle(*t.findText("Tytuł")),
            QuorvelBrand::theme().resolve(QuorvelBrand::theme().text.titleSmall));
  Element* a = t.findText("A")->parent()->parent();
  Element* b = t.findText("B")->parent()->parent();
  EXPECT_GT(b->rect.y, a->rect.y);
  EXPECT_DOUBLE_EQ(a->rect.width, b->rect.width);
  // Equal widths alone would also fit two rows that had both shrunk to their texts; the lower
  // bound shows that they were stretched.
  EXPECT_GT(a->rect.width, 800);
}

// Numbers carry no leading zeros, so a search for "Aplikacja 7" finds 7 and every name from 70 to
// 79 that the list reaches. The package names contain no "aplikacja" and add no matches of their
// own to such a search.
Json apps(int n) {
  Json list = Json::array();
  for (int i = 0; i < n; ++i)
    list.push_back({{"name", "Aplikacja " + std::to_string(i)}, {"version", "1." + std::to_string(i)},
                    {"packageName", "zz.app" + std::to_string(i)}});
  return list;
}

TEST(DeviceInformation, ApplicationsPageByThirtyAndASearchResetsThePage) {
  Panel p(Json{{"software", apps(75)}});
  Tester& t = p.t();
  EXPECT_TRUE(t.hasText("Zainstalowane aplikacje (75)"));
  EXPECT_FALSE(t.hasText("Aplikacja 0"));  // closed when first shown
  openSoftware(t);
  EXPECT_TRUE(t.hasText("Lista aplikacji widocznych dla agenta. Zmiany są porównywane podczas kolejnych odczytów."));
  EXPECT_EQ(t.fieldText(t.findKey(DeviceInformation::kSearchKey)), "");
  EXPECT_EQ(t.findType<TextField>()[0]->widgetAs<TextField>()->options.label, "Szukaj aplikacji");

  // The steps build on each other. Two presses raise the limit from 30 to 60 and 90, which covers
  // all 75. The search for "aplikacja" matches all 75 again but shows 30, which proves that the
  // limit was reset and not just the filter changed.
  struct Step {
    std::function<void()> action;
    std::size_t rows;
    bool more;
  } steps[] = {
      {[] {}, 30, true},
      {[&] { t.tapText("Pokaż kolejne"); }, 60, true},
      {[&] { t.tapText("Pokaż kolejne"); }, 75, false},
      {[&] { search(t, "aplikacja"); }, 30, true},
      {[&] { search(t, "aplikacja 7"); }, 6, false},  // 7, 70..74
      {[&] { search(t, ""); }, 30, true},
  };
  int i = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(i++);
    s.action();
    auto titles = rowTitles(t);
    EXPECT_EQ(titles.size(), s.rows);
    EXPECT_EQ(t.hasText("Pokaż kolejne"), s.more);
    // The title counts the installed applications and not the matches, so it is the same at each
    // step.
    EXPECT_TRUE(t.hasText("Zainstalowane aplikacje (75)"));
  }
  // The last step cleared the search, so the rows must be the first page from its start and not
  // the remains of the earlier result.
  EXPECT_EQ(rowTitles(t).front(), "Aplikacja 0");
  EXPECT_EQ(rowTitles(t).back(), "Aplikacja 29");
}

TEST(DeviceInformation, StateSurvivesANewMap) {
  Panel p(Json{{"software", apps(75)}});
  Tester& t = p.t();
  openSoftware(t);
  t.tapText("Pokaż kolejne");
  ASSERT_EQ(rowTitles(t).size(), 60u);
  // The list grows from 75 to 90 and the memory card gets amounts. The 60 rows come from the
  // state, while the new title and "50%" prove that the new map was drawn.
  p.replace(Json{{"memoryBytes", 100}, {"freeMemoryBytes", 50}, {"software", apps(90)}});
  EXPECT_TRUE(ExpansionTile::isOpen(*softwareTile(t)));
  EXPECT_EQ(rowTitles(t).size(), 60u);  // the page is not reset
  EXPECT_TRUE(t.hasText("Zainstalowane aplikacje (90)"));
  EXPECT_TRUE(t.hasText("50%"));

  search(t, "Aplikacja 8");
  // The power section now stands before the software card and moves it from second to third place.
  // The typed text, the filter and the open tile must follow the card there. Of 85 names, 8 and 80
  // to 84 match.
  p.replace(Json{{"power", {{"charging", true}}}, {"software", apps(85)}});
  EXPECT_EQ(t.fieldText(t.findKey(DeviceInformation::kSearchKey)), "Aplikacja 8");
  EXPECT_EQ(rowTitles(t), (std::vector<std::string>{"Aplikacja 8", "Aplikacja 80", "Aplikacja 81", "Aplikacja 82",
                                                    "Aplikacja 83", "Aplikacja 84"}));
  EXPECT_TRUE(ExpansionTile::isOpen(*softwareTile(t)));
}

TEST(DeviceInformation, ClosingAndReopeningTheTileKeepsTheSearchWithItsFilter) {
  Panel p(Json{{"software", apps(75)}});
  Tester& t = p.t();
  openSoftware(t);
  search(t, "Aplikacja 7");
  ASSERT_EQ(rowTitles(t).size(), 6u);  // 7 and 70..74
  // A tap on the open tile closes it; the check after it makes sure of that, since the rest of the
  // test depends on a closed tile.
  t.tap(softwareTile(t));
  ASSERT_FALSE(ExpansionTile::isOpen(*softwareTile(t)));
  // A new map while it is closed changes nothing of it either.
  p.replace(Json{{"software", apps(80)}});
  openSoftware(t);
  EXPECT_EQ(t.fieldText(t.findKey(DeviceInformation::kSearchKey)), "Aplikacja 7");
  // The new list has 80 entries, so the kept search now finds 7 and 70 to 79, eleven rows in place
  // of six. The filter was applied to the map that arrived while the tile was closed.
  EXPECT_EQ(rowTitles(t), (std::vector<std::string>{"Aplikacja 7", "Aplikacja 70", "Aplikacja 71", "Aplikacja 72",
                                                    "Aplikacja 73", "Aplikacja 74", "Aplikacja 75", "Aplikacja 76",
                                                    "Aplikacja 77", "Aplikacja 78", "Aplikacja 79"}));
}

TEST(DeviceInformation, SearchIsCaseInsensitiveAndAbsentValuesReadNull) {
  // Beta leaves out version and package, while Gamma sets both to null. The two must behave alike
  // in the search and in the subtitle.
  Json software = {
      {{"name", "Alpha Notes"}, {"version", "1.0"}, {"packageName", "zz.alpha"}},
      {{"name", "Beta"}},
      {{"name", "Łódź Mapy"}, {"packageName", "zz.lodz"}},
      {{"name", "Gamma"}, {"packageName", nullptr}, {"version", nullptr}},
      {{"name", "Delta"}, {"packageName", "zz.delta"}},
  };
  // "ul" finds Beta and Gamma through the "null" that stands for their package. "a n" finds them
  // across the joint, as in "beta null", and Alpha Notes within its name. The mixed case of "łÓDŹ"
  // checks that letters beyond ASCII are lowered too.
  struct Case {
    const char* search;
    std::vector<std::string> titles;
  } cases[] = {
      {"ALPHA", {"Alpha Notes"}},
      {"ul", {"Beta", "Gamma"}},
      {"łÓDŹ", {"Łódź Mapy"}},
      {"zz.", {"Alpha Notes", "Łódź Mapy", "Delta"}},
      {"a n", {"Alpha Notes", "Beta", "Gamma"}},  // name, a space, the package's text form
      {"nothing here", {}},
      {"", {"Alpha Notes", "Beta", "Łódź Mapy", "Gamma", "Delta"}},
  };
  Panel p(Json{{"software", software}});
  Tester& t = p.t();
  openSoftware(t);
  for (const auto& c : cases) {
    search(t, c.search);
    EXPECT_EQ(rowTitles(t), c.titles) << c.search;
    EXPECT_FALSE(t.hasText("Pokaż kolejne"));
    EXPECT_TRUE(t.hasText("Zainstalowane aplikacje (5)"));
  }
  search(t, "");
  auto rows = t.findType<ListRow>();
  // These rows have no leading widget, so child 0 is the title and child 1 the subtitle.
  auto subtitle = [&](std::size_t i) { return rows[i]->child(1).widgetAs<Text>()->text; };
  EXPECT_EQ(subtitle(0), "1.0\nzz.alpha");
  // In the subtitle a missing version or package is blank and only the line break is left,
  // although the search treats the same package as "null".
  EXPECT_EQ(subtitle(1), "\n");
  EXPECT_EQ(subtitle(2), "\nzz.lodz");
  EXPECT_EQ(subtitle(3), "\n");
  EXPECT_FALSE(rows[0]->widgetAs<ListRow>()->leading);
}

// An empty list is not the same as no list: the card, its hint and the search field are still
// there, and just the rows and the button are missing.
TEST(DeviceInformation, EmptyApplicationList) {
  Panel p(Json{{"software", Json::array()}});
  Tester& t = p.t();
  EXPECT_TRUE(t.hasText("Zainstalowane aplikacje (0)"));
  openSoftware(t);
  EXPECT_TRUE(t.hasText("Lista aplikacji widocznych dla agenta. Zmiany są porównywane podczas kolejnych odczytów."));
  EXPECT_EQ(t.findType<TextField>().size(), 1u);
  EXPECT_TRUE(t.findType<ListRow>().empty());
  EXPECT_FALSE(t.hasText("Pokaż kolejne"));
}

TEST(DeviceInformation, OddShapesDoNotBreakThePanel) {
  Panel p(Json{{"software", "none"}, {"disks", Json::array({{{"name", "C:"}}})}});
  EXPECT_FALSE(p.t().findTextContaining("Zainstalowane aplikacje"));
  // The memory card and the one for "C:", which has no amounts and is still shown.
  EXPECT_EQ(p.t().findType<CapacityCard>().size(), 2u);
  // "Alpha" and 5 are not objects, so each gives a row with a null name, written as "null". The
  // disks are now a string and give no card, which leaves the memory card alone.
  p.replace(Json{{"software", {"Alpha", 5, {{"name", "Beta"}}}}, {"disks", "C:"}});
  openSoftware(p.t());
  EXPECT_EQ(rowTitles(p.t()), (std::vector<std::string>{"null", "null", "Beta"}));
  EXPECT_EQ(p.t().findType<CapacityCard>().size(), 1u);
}

TEST(DeviceInformation, RealisticReport) {
  Panel p(fixture("report.json"), 640);
  Tester& t = p.t();
  // The memory card and one for each of two disks.
  EXPECT_EQ(t.findType<CapacityCard>().size(), 3u);
  EXPECT_TRUE(t.hasText("Dane komputera"));
  EXPECT_TRUE(t.hasText("Zasilanie"));
  EXPECT_EQ(valueText(t, "System"), "Windows 11 Pro");
  EXPECT_TRUE(t.hasText("Zainstalowane aplikacje (10)"));
  openSoftware(t);
  // Lower-case Polish letters have to find the capital "Ł" in the name, and they pick one entry
  // out of ten.
  search(t, "łą");
  EXPECT_EQ(rowTitles(t), (std::vector<std::string>{"Aplikacja Łącznik"}));
}

}  // namespace
}  // namespace quorvel::ui
