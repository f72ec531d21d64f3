// Test support: a panel of the product's theme built from one JSON value that
// the test replaces and redraws, as the screen's refresh does.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "common/json.h"
#include "toolkit/tester.h"
#include "ui/brand.h"

namespace quorvel::ui::testing {

// Wraps `child` in the product's application and a scroll view.
inline tk::WidgetPtr themed(tk::WidgetPtr child) {
  return tk::make<tk::Application>("quorvel", QuorvelBrand::theme(), tk::make<tk::ScrollView>(std::move(child)));
}

template <class PanelWidget>
class FedPanel {
 public:
  FedPanel(Json value, tk::Size size) : feed_(std::make_shared<Feed>()) {
    feed_->value = std::move(value);
    tester_ = std::make_unique<tk::Tester>(themed(tk::make<Host>(feed_)), size);
    tester_->pump();
  }
  void replace(Json value) {
    feed_->value = std::move(value);
    feed_->redraw();
    tester_->pump();
  }
  tk::Tester& t() { return *tester_; }

 private:
  struct Feed {
    Json value = Json::object();
    std::function<void()> redraw;
  };
  class Host final : public tk::StatefulWidget {
   public:
    explicit Host(std::shared_ptr<Feed> feed) : feed(std::move(feed)) {}
    std::shared_ptr<Feed> feed;
    std::unique_ptr<tk::State> createState() const override { return std::make_unique<HostState>(); }
  };
  class HostState final : public tk::StateOf<Host> {
   public:
    void initState() override {
      this->widget().feed->redraw = this->guarded([this] { this->setState(); });
    }
    tk::WidgetPtr build(tk::BuildContext&) override { return tk::make<PanelWidget>(this->widget().feed->value); }
  };

  std::shared_ptr<Feed> feed_;
  std::unique_ptr<tk::Tester> tester_;
};

}  // namespace quorvel::ui::testing
