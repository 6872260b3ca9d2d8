/*
 * Keeps main's visibility and the floating ball's position in one small JSON file. Loading checks
 * the text's first character and encoding, then streams it through a strict event reader; one
 * refused event means there is no state at all, never a partly read one. Saving loads the current
 * state, changes one field and writes the whole file again under a process-wide lock, so saving
 * one value keeps the other. Loading on its own takes no lock.
 */
#include "app/window_state.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/utf8_text.h"
#include "framework/atomic_file.h"
#include "framework/paths.h"

namespace app {
namespace fs = std::filesystem;

namespace {

using json = nlohmann::json;

constexpr int kMaxDepth = 128;
constexpr std::size_t kMaxFileSize = 1 << 20;

// Checks the members of the top-level container as the reader reports them. `depth` counts the
// containers open around the current event; the top-level one is depth 1.
class StateReader {
 public:
  // Filled while events arrive, so it counts only after the whole parse succeeded. A member that
  // is absent keeps its default: {} reads as main hidden and no ball.
  WindowState state;

  // Null is a value for the ball only, where it means no position; for main_visible or a
  // coordinate it refuses the text.
  bool null() {
    switch (begin_value()) {
      case Role::FloatBall:
        state.float_ball.reset();
        return true;
      case Role::Skip:
        return true;
      default:
        return false;
    }
  }
  bool boolean(bool v) {
    switch (begin_value()) {
      case Role::MainVisible:
        state.main_visible = v;
        return true;
      case Role::Skip:
        return true;
      default:
        return false;
    }
  }
  // The parser reports negative integers here and the others through number_unsigned, so both
  // check the 32-bit range. A value out of range is passed on as 0 with fits false, and integer()
  // decides whether that matters.
  bool number_integer(json::number_integer_t v) {
    bool fits = v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
    return integer(fits, fits ? v : 0);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    bool fits = v <= static_cast<json::number_unsigned_t>(std::numeric_limits<std::int32_t>::max());
    return integer(fits, fits ? static_cast<std::int64_t>(v) : 0);
  }
  // Fractions are accepted only inside ignored members; even 10.0 is refused as a coordinate.
  bool number_float(json::number_float_t, const std::string&) { return begin_value() == Role::Skip; }
  bool string(std::string&) { return begin_value() == Role::Skip; }
  bool binary(json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    Role r = begin_value();
    if (r != Role::Top && r != Role::Skip) return false;
    if (r == Role::Top) top_is_array_ = false;
    return open();
  }
  bool start_array(std::size_t) {
    Role r = begin_value();
    if (r == Role::FloatBall) {
      in_ball_ = true;
      ball_count_ = 0;
    } else if (r == Role::Top) {
      top_is_array_ = true;
    } else if (r != Role::Skip) {
      return false;
    }
    return open();
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    // depth_ is already lowered, so 1 means the ball's own array has just closed. It needs exactly
    // two numbers: [10] is refused here, and [10,20,30] already at its third number.
    if (in_ball_ && depth_ == 1) {
      in_ball_ = false;
      if (ball_count_ != 2) return false;
      state.float_ball = BallPosition{ball_[0], ball_[1]};
    }
    return true;
  }
  bool key(std::string& k) {
    // Keys of deeper objects belong to ignored members, so a nested main_visible neither counts as
    // a duplicate nor changes member_.
    if (depth_ != 1) return true;
    if (k == "main_visible") {
      // A repeated known member refuses the text instead of letting the last one win; unknown
      // names may repeat.
      if (seen_main_visible_) return false;
      seen_main_visible_ = true;
      member_ = Role::MainVisible;
    } else if (k == "float_ball") {
      if (seen_float_ball_) return false;
      seen_float_ball_ = true;
      member_ = Role::FloatBall;
    } else {
      member_ = Role::Skip;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Role { Top, MainVisible, FloatBall, BallElement, Skip, Refuse };

  // What the value that begins now stands for.
  Role begin_value() {
    if (depth_ == 0) return Role::Top;
    if (depth_ == 1) {
      if (!top_is_array_) return member_;
      // The top level may also be an array read by position: [true,[10,20]] sets both fields, and
      // a third element is refused. The count moves on with each call, so every event handler must
      // call begin_value exactly once per value.
      switch (elements_++) {
        case 0:
          return Role::MainVisible;
        case 1:
          return Role::FloatBall;
        default:
          return Role::Refuse;
      }
    }
    if (in_ball_) return depth_ == 2 ? Role::BallElement : Role::Refuse;
    return Role::Skip;
  }

  bool integer(bool fits, std::int64_t v) {
    Role r = begin_value();
    if (r == Role::Skip) return true;
    // The count check keeps the write below inside the two slots of ball_. Ignored members have
    // returned before this point, so their numbers may have any size.
    if (r != Role::BallElement || !fits || ball_count_ >= 2) return false;
    ball_[ball_count_++] = static_cast<std::int32_t>(v);
    return true;
  }

  // Counts the container just opened; the 128th level is accepted, and the next one returns false,
  // which stops the parse.
  bool open() { return ++depth_ <= kMaxDepth; }

  int depth_ = 0;
  bool top_is_array_ = false;
  int elements_ = 0;
  Role member_ = Role::Skip;
  bool seen_main_visible_ = false;
  bool seen_float_ball_ = false;
  bool in_ball_ = false;
  int ball_count_ = 0;
  std::int32_t ball_[2] = {0, 0};
};

bool begins_with_container(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t\n\r");
  return i != std::string_view::npos && (text[i] == '{' || text[i] == '[');
}

// One lock for every read-modify-write of the file: the shell may save from a worker thread.
std::mutex& state_file_mutex() {
  static std::mutex m;
  return m;
}

// `fresh` is the starting point when no state can be loaded, whether the file is missing or its
// content was refused; the write then replaces such a file. The lock spans load and write, since
// two overlapping saves could otherwise each drop the other's change. load_window_state must not
// take this lock itself, because std::mutex is not recursive.
template <typename Change>
bool update_state(const fs::path& dir, WindowState fresh, Change change) {
  if (dir.empty()) return false;
  std::lock_guard lock(state_file_mutex());
  framework::ensure_private_dir(dir);
  WindowState state = load_window_state(dir).value_or(fresh);
  change(state);
  return framework::write_file_atomic(dir / kWindowStateFileName, serialize_window_state(state), 0644);
}

}  // namespace

std::optional<WindowState> parse_window_state(std::string_view text) {
  // The reader would skip a byte-order mark and accept scalars; neither is a state.
  if (!begins_with_container(text) || !is_valid_utf8(text)) return std::nullopt;
  StateReader reader;
  bool ok = false;
  try {
    // The last two arguments demand that nothing but whitespace follows the value and that
    // comments are errors.
    ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false);
  } catch (...) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return reader.state;
}

// Written by hand with both members present and in a fixed order, for example
// {"main_visible":true,"float_ball":[10,20]}, which parse_window_state reads back to an equal
// state.
std::string serialize_window_state(const WindowState& state) {
  std::string out =
      state.main_visible ? R"({"main_visible":true,"float_ball":)" : R"({"main_visible":false,"float_ball":)";
  if (state.float_ball) {
    out += '[';
    out += std::to_string(state.float_ball->first);
    out += ',';
    out += std::to_string(state.float_ball->second);
    out += ']';
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

std::optional<WindowState> load_window_state(const fs::path& dir) {
  if (dir.empty()) return std::nullopt;
  std::optional<std::string> text = framework::read_small_file(dir / kWindowStateFileName, kMaxFileSize);
  if (!text) return std::nullopt;
  return parse_window_state(*text);
}

bool save_main_visible(const fs::path& dir, bool visible) {
  return update_state(dir, WindowState{}, [&](WindowState& s) { s.main_visible = visible; });
}

bool save_float_ball(const fs::path& dir, std::int32_t x, std::int32_t y) {
  // With no state to load, main is taken as visible here. The default of false would let a mere
  // move of the ball keep main hidden at the next start at login.
  return update_state(dir, WindowState{true, std::nullopt}, [&](WindowState& s) { s.float_ball = BallPosition{x, y}; });
}

// An empty result covers both cases: no readable state, and a state whose ball is null.
std::optional<BallPosition> load_float_ball(const fs::path& dir) {
  std::optional<WindowState> state = load_window_state(dir);
  if (!state) return std::nullopt;
  return state->float_ball;
}

}  // namespace app
