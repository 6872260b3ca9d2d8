#include "tray_menu.h"

#include <algorithm>
#include <charconv>

namespace app {

namespace {

constexpr std::string_view kTodoPrefix = "todo-";
constexpr double kEdgeMargin = 8;
constexpr double kGapAboveClick = 12;

// The right and bottom edges are excluded, so a click on a shared border hits one monitor: with
// widths of 1920 side by side, x = 1920 belongs to the second. The sums are made in double, which
// avoids integer overflow.
bool contains(const framework::Monitor& m, double x, double y) {
  return m.x <= x && x < double(m.x) + m.width && m.y <= y && y < double(m.y) + m.height;
}

}  // namespace

framework::MenuModel build_tray_menu(const std::vector<TrayTodo>& todos) {
  using framework::MenuItem;
  framework::MenuModel menu;
  menu.items = {
      MenuItem::action("show", "显示主窗口"),
      MenuItem::action("float", "悬浮窗"),
      MenuItem::action("sync", "立即同步"),
      MenuItem::action("quit", "退出"),
  };
  if (todos.empty()) return menu;
  menu.items.push_back(MenuItem::separator());
  for (const TrayTodo& t : todos)
    menu.items.push_back(MenuItem::action(std::string(kTodoPrefix) + std::to_string(t.id), t.label));
  return menu;
}

std::optional<std::int64_t> parse_todo_item_id(std::string_view item_id) {
  if (!item_id.starts_with(kTodoPrefix)) return std::nullopt;
  std::string_view rest = item_id.substr(kTodoPrefix.size());
  // from_chars takes a minus but not a plus, and nothing may follow the digits.
  std::string_view digits = rest;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::string_view number = rest.front() == '+' ? digits : rest;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::optional<PopoverPlace> place_popover(const std::vector<framework::Monitor>& monitors,
                                          std::optional<std::size_t> primary, double click_x, double click_y) {
  auto hit = std::find_if(monitors.begin(), monitors.end(),
                          [&](const framework::Monitor& m) { return contains(m, click_x, click_y); });
  const framework::Monitor* m = nullptr;
  if (hit != monitors.end())
    m = &*hit;
  else if (primary && *primary < monitors.size())
    m = &monitors[*primary];
  if (!m) return std::nullopt;

  // A scale of zero or less would break the divisions below, so it counts as 1.
  double s = m->scale > 0 ? m->scale : 1;
  double left = m->x / s, top = m->y / s, width = m->width / s;
  double x = click_x / s, y = click_y / s;
  double min_x = left + kEdgeMargin;
  // On a monitor narrower than 356 points the right limit would fall below the left one, which
  // std::clamp does not allow; the left limit then wins.
  double max_x = std::max(left + width - kPopoverWidth - kEdgeMargin, min_x);
  // Centred on the click and above it, then kept 8 points inside. On a 1920 by 1080 monitor at the
  // origin with scale 1, a click at 1800, 1060 wants x = 1630 but gets 1572, and y = 568. A click
  // at y = 10 gives -482, which is raised to 8.
  return PopoverPlace{std::clamp(x - kPopoverWidth / 2, min_x, max_x),
                      std::max(y - kPopoverHeight - kGapAboveClick, top + kEdgeMargin)};
}

bool TraySignature::apply(const std::vector<TrayTodo>& todos, const std::function<bool()>& rebuild) {
  {
    std::lock_guard lock(mutex_);
    if (todos == shown_) return true;
  }
  // A failed rebuild leaves shown_ alone, so pushing the same list again makes another attempt.
  if (!rebuild()) return false;
  std::lock_guard lock(mutex_);
  shown_ = todos;
  return true;
}

}  // namespace app
