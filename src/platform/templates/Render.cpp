// Rendering of compiled templates: the evaluation of expressions and the output of every node kind.
#include <fmt/format.h>

#include "platform/templates/Compiler.h"
#include "platform/templates/Engine.h"
#include "platform/templates/Nodes.h"

namespace quorvex::templates {

namespace {
// Limits macro calls directly, and open variable frames at four times this number.
constexpr int kMaxDepth = 64;
}

// Carries what changes during one render: the output target, the stack of variable frames and the
// macro nesting. Nodes call Eval and RenderBody on it, and expressions can call macros, which
// render further bodies on the same state. JSON is borrowed where its owner lives long enough, so
// root, out and page must outlive the state.
class RenderState {
 public:
  RenderState(const json& root, std::string& out, const std::string* page)
      : root_(root), out_(&out), page_(page) {
    // The base frame gives Set a place to store top-level variables, and barrier 0 lets lookup see
    // every frame until a macro is entered.
    scopes_.emplace_back();
    barriers_.push_back(0);
  }

  std::string& Out() { return *out_; }

  void RenderBody(const Body& body) {
    for (const auto& node : body) node->Render(*this);
  }

  // A new frame of variables that sees the enclosing ones (loops, includes).
  void PushFrame() {
    // Macro frames are pushed without passing here, but they count towards this size. The limit
    // turns runaway nesting into a template error before the native stack is used up.
    if (scopes_.size() > kMaxDepth * 4) throw TemplateError("render: templates nested too deeply");
    scopes_.emplace_back();
  }
  void PopFrame() { scopes_.pop_back(); }
  void Set(const std::string& name, Value v) { scopes_.back()[name] = std::move(v); }

  Value Eval(const Expr& e);

  Value CallMacro(const Expr& e);

 private:
  Value lookup(const std::string& name) const {
    // Searches from the innermost frame outwards and stops at the current barrier. With five
    // frames and a barrier of 3, only frames 4 and 3 are searched. The root data comes last and
    // stays visible inside macros; an unknown name gives a missing value instead of an error.
    for (std::size_t i = scopes_.size(); i > barriers_.back(); --i) {
      const auto& frame = scopes_[i - 1];
      if (auto it = frame.find(name); it != frame.end()) return borrowOf(it->second);
    }
    if (root_.is_object()) {
      if (auto it = root_.find(name); it != root_.end()) return Value::Borrow(*it);
    }
    return Value();
  }

  // A view of a stored variable that does not copy its JSON.
  static Value borrowOf(const Value& stored) {
    if (stored.IsJson()) return Value::Borrow(stored.Json());
    return stored;
  }

  static Value child(const Value& parent, const json& element) {
    // Eval holds the parent in a local variable. If that parent owns its JSON, the element dies
    // with it and must be copied; if it is borrowed, the element lives elsewhere and can be
    // borrowed as well.
    if (parent.IsBorrowed()) return Value::Borrow(element);
    return Value(json(element));
  }

  Value member(const Value& obj, const std::string& name) const {
    if (const Ref* r = obj.AsRef()) {
      // Reading a field through a null reference is an error, whereas a field that does not exist
      // just gives a missing value.
      if (!r->target) throw TemplateError("render: field " + name + " of a null reference");
      if (r->target->is_object()) {
        if (auto it = r->target->find(name); it != r->target->end()) return Value(json(*it));
      }
      return Value();
    }
    const json& j = obj.Json();
    if (j.is_object()) {
      if (auto it = j.find(name); it != j.end()) return child(obj, *it);
    }
    return Value();
  }

  Value index(const Value& obj, const Value& key) const {
    const json& j = obj.Json();
    const json& k = key.Json();
    if (j.is_array() && k.is_number_integer()) {
      long long i = k.get<long long>();
      // Negative and too large positions give a missing value. The sign is tested before the cast,
      // which would turn -1 into a huge index.
      if (i >= 0 && static_cast<std::size_t>(i) < j.size()) return child(obj, j[static_cast<std::size_t>(i)]);
      return Value();
    }
    if (j.is_object()) {
      // Map keys are looked up by text, so the number 5 and the string "5" find the same entry.
      if (auto it = j.find(key.Text()); it != j.end()) return child(obj, *it);
    }
    return Value();
  }

  Value binary(const Expr& e);
  Value builtin(const Expr& e, std::vector<Value>& args);

  const json& root_;
  // Points to the buffer being written to. CallMacro redirects it for a while, so nodes must go
  // through Out() and not keep the reference.
  std::string* out_;
  const std::string* page_;
  std::vector<std::map<std::string, Value>> scopes_;
  std::vector<std::size_t> barriers_;  // a macro sees only the frames from its own barrier on
  int depth_ = 0;
};

namespace {

// Only the sign of the result has meaning. Two numbers compare as doubles, whether integer or
// float, and two strings compare byte by byte; any other pairing throws. op serves the error
// message only.
int compareValues(const Value& a, const Value& b, const std::string& op) {
  const json& x = a.Json();
  const json& y = b.Json();
  if (x.is_number() && y.is_number()) {
    double dx = x.get<double>(), dy = y.get<double>();
    return dx < dy ? -1 : dx > dy ? 1 : 0;
  }
  if (x.is_string() && y.is_string()) {
    return x.get_ref<const std::string&>().compare(y.get_ref<const std::string&>());
  }
  throw TemplateError(fmt::format("render: cannot compare {} {} {}", a.TypeName(), op, b.TypeName()));
}

json arithmetic(const Value& a, const Value& b, char op) {
  const json& x = a.Json();
  const json& y = b.Json();
  if (!x.is_number() || !y.is_number()) {
    throw TemplateError(fmt::format("render: cannot compute {} {} {}", a.TypeName(), op, b.TypeName()));
  }
  // Two integers give an integer, so 1 + 2 is 3; as soon as one side is a float the result is a
  // float, so 1 + 2.5 is 3.5.
  if (x.is_number_integer() && y.is_number_integer()) {
    long long p = x.get<long long>(), q = y.get<long long>();
    return op == '+' ? p + q : p - q;
  }
  double p = x.get<double>(), q = y.get<double>();
  return op == '+' ? p + q : p - q;
}

}  // namespace

Value RenderState::binary(const Expr& e) {
  const std::string& op = e.name;
  // Handled before both sides are evaluated, because "and" and "or" must skip the right side when
  // the left one decides. The result is the deciding operand and not a boolean: "" or "x" gives
  // "x", and 0 and y gives 0.
  if (op == "and") {
    Value a = Eval(*e.args[0]);
    return a.Truthy() ? Eval(*e.args[1]) : a;
  }
  if (op == "or") {
    Value a = Eval(*e.args[0]);
    return a.Truthy() ? a : Eval(*e.args[1]);
  }
  Value a = Eval(*e.args[0]);
  Value b = Eval(*e.args[1]);
  if (op == "==") return json(a == b);
  if (op == "!=") return json(!(a == b));
  if (op == "<") return json(compareValues(a, b, op) < 0);
  if (op == "<=") return json(compareValues(a, b, op) <= 0);
  if (op == ">") return json(compareValues(a, b, op) > 0);
  if (op == ">=") return json(compareValues(a, b, op) >= 0);
  if (op == "~") return json(a.Text() + b.Text());
  if (op == "+") {
    // Adds only when both sides are numbers and otherwise joins their texts: 1 + 2 is 3, but "1" +
    // 2 is "12". Minus has no such fallback and throws for anything but numbers.
    if (a.Json().is_number() && b.Json().is_number()) return arithmetic(a, b, '+');
    return json(a.Text() + b.Text());
  }
  if (op == "-") return arithmetic(a, b, '-');
  if (op == "in") {
    const json& hay = b.Json();
    // The meaning depends on the right side: an equal element in a list, a key in a map, a
    // substring in a string. With any other right side the answer is false and not an error.
    if (hay.is_array()) {
      for (const auto& item : hay) {
        if (item == a.Json()) return json(true);
      }
      return json(false);
    }
    if (hay.is_object()) return json(hay.contains(a.Text()));
    if (hay.is_string()) return json(hay.get_ref<const std::string&>().find(a.Text()) != std::string::npos);
    return json(false);
  }
  throw TemplateError("render: unknown operator " + op);
}

// The arguments arrive already evaluated, so unlike the operators of the same name, the "and" and
// "or" functions do not skip any. Names not tested for on the way down end up as the
// greater-or-equal case, so a new built-in has to be handled before the two-argument check.
Value RenderState::builtin(const Expr& e, std::vector<Value>& args) {
  const std::string& name = e.name;
  auto need = [&](std::size_t n) {
    if (args.size() != n) throw TemplateError(fmt::format("render: {} takes {} arguments", name, n));
  };
  if (name == "embed") {
    if (!page_) throw TemplateError("layout called unexpectedly.");
    // page_ is set only while a layout is rendered. Wrapping the page as Html keeps its markup
    // from being escaped again in an HTML context.
    return Html{*page_};
  }
  if (name == "len") {
    need(1);
    const json& j = args[0].Json();
    // Counts bytes and not characters, so a non-ASCII letter in UTF-8 counts more than once.
    if (j.is_string()) return json(j.get_ref<const std::string&>().size());
    if (j.is_array() || j.is_object()) return json(j.size());
    if (const Html* h = args[0].AsHtml()) return json(h->text.size());
    throw TemplateError("render: len of " + args[0].TypeName());
  }
  if (name == "not") {
    need(1);
    return json(!args[0].Truthy());
  }
  if (name == "and" || name == "or") {
    if (args.empty()) throw TemplateError("render: " + name + " takes at least 1 argument");
    for (auto& a : args) {
      // One test serves both functions: "or" returns its first truthy argument and "and" its first
      // falsy one. If none decides, the last is returned, so and(1, 2) gives 2.
      if (a.Truthy() == (name == "or")) return a;
    }
    return args.back();
  }
  need(2);
  if (name == "eq") return json(args[0] == args[1]);
  if (name == "ne") return json(!(args[0] == args[1]));
  int c = compareValues(args[0], args[1], name);
  if (name == "lt") return json(c < 0);
  if (name == "le") return json(c <= 0);
  if (name == "gt") return json(c > 0);
  return json(c >= 0);
}

// Renders the macro body into a buffer of its own and returns it as Html, so that a macro can be
// used within any expression. Arguments are evaluated before the barrier is raised and therefore
// see the caller's variables, while the body sees only its own frames and the root data.
Value RenderState::CallMacro(const Expr& e) {
  const Macro& m = *e.macro;
  if (depth_ >= kMaxDepth) throw TemplateError("render: macro " + m.name + " nested too deeply");
  if (e.args.size() > m.params.size()) {
    throw TemplateError(fmt::format("render: macro {} takes {} arguments", m.name, m.params.size()));
  }
  std::map<std::string, Value> frame;
  // Owned copies keep the macro's variables independent of the storage that the argument
  // expressions borrowed from.
  for (std::size_t i = 0; i < e.args.size(); ++i) frame[m.params[i].first] = Eval(*e.args[i]).Owned();
  for (const auto& [key, arg] : e.named) {
    bool known = false;
    for (const auto& p : m.params) known |= p.first == key;
    if (!known) throw TemplateError("render: macro " + m.name + " has no parameter " + key);
    // Named arguments come after the positional ones and replace them: for parameters a and b, a
    // call with 1 and a=2 leaves a at 2.
    frame[key] = Eval(*arg).Owned();
  }
  std::string result;
  std::string* saved = out_;
  out_ = &result;
  // The size before the push is the index of the frame pushed next. With three frames open the
  // barrier becomes 3, which hides frames 0 to 2.
  barriers_.push_back(scopes_.size());
  scopes_.push_back(std::move(frame));
  ++depth_;
  try {
    for (const auto& [name, def] : m.params) {
      auto& vars = scopes_.back();
      if (!vars.count(name)) vars[name] = def ? Eval(*def).Owned() : Value();
    }
    RenderBody(m.body);
  } catch (...) {
    --depth_;
    scopes_.pop_back();
    barriers_.pop_back();
    out_ = saved;
    throw;
  }
  --depth_;
  scopes_.pop_back();
  barriers_.pop_back();
  // result is a local string, so the output pointer has to be back on the caller's buffer before
  // this method returns.
  out_ = saved;
  return Html{std::move(result)};
}

Value RenderState::Eval(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Literal:
      // The literal belongs to the compiled template, which Engine::Render keeps alive for the
      // whole render, so borrowing it saves a copy.
      return Value::Borrow(e.literal);
    case Expr::Kind::Var:
      return lookup(e.name);
    case Expr::Kind::Member: {
      Value obj = Eval(*e.args[0]);
      return member(obj, e.name);
    }
    case Expr::Kind::Index: {
      Value obj = Eval(*e.args[0]);
      return index(obj, Eval(*e.args[1]));
    }
    case Expr::Kind::Unary: {
      Value v = Eval(*e.args[0]);
      if (e.name == "not") return json(!v.Truthy());
      const json& j = v.Json();
      if (j.is_number_integer()) return json(-j.get<long long>());
      if (j.is_number()) return json(-j.get<double>());
      throw TemplateError("render: cannot negate " + v.TypeName());
    }
    case Expr::Kind::Binary:
      return binary(e);
    case Expr::Kind::List: {
      json list = json::array();
      for (const auto& a : e.args) list.push_back(Eval(*a).Json());
      return list;
    }
    case Expr::Kind::Map: {
      json map = json::object();
      for (const auto& [k, a] : e.named) map[k] = Eval(*a).Json();
      return map;
    }
    // Macros come first because they take their arguments unevaluated and are the only callables
    // with named ones. Built-ins and registered functions get a vector of evaluated values.
    case Expr::Kind::Call: {
      if (e.target == Expr::Target::Macro) return CallMacro(e);
      if (!e.named.empty()) throw TemplateError("render: " + e.name + " takes no named arguments");
      std::vector<Value> args;
      args.reserve(e.args.size());
      for (const auto& a : e.args) args.push_back(Eval(*a));
      if (e.target == Expr::Target::Builtin) return builtin(e, args);
      try {
        return (*e.function)(CallContext(root_), args);
      } catch (const TemplateError&) {
        // Passed on as it is; other exceptions from a registered function are turned into a
        // TemplateError with the same message, so callers need to handle one type.
        throw;
      } catch (const std::exception& ex) {
        throw TemplateError(ex.what());
      }
    }
  }
  return Value();
}

void TextNode::Render(RenderState& state) const { state.Out() += text; }

void OutputNode::Render(RenderState& state) const { state.Out() += EscapeFor(context, state.Eval(*expr)); }

void IfNode::Render(RenderState& state) const {
  // No frame is pushed for a branch, so a variable set inside it remains visible after the if.
  for (const auto& [cond, body] : branches) {
    if (state.Eval(*cond).Truthy()) {
      state.RenderBody(body);
      return;
    }
  }
  state.RenderBody(otherwise);
}

void ForNode::Render(RenderState& state) const {
  Value listValue = state.Eval(*list);
  // The target is copied before listValue is overwritten, since r points into listValue itself.
  if (const Ref* r = listValue.AsRef()) listValue = r->target ? Value(json(*r->target)) : Value();
  // items refers to the JSON behind listValue, and the loop variables borrow its elements, so
  // listValue must stay unchanged until the loop ends.
  const json& items = listValue.Json();
  // A null or missing list counts as empty and renders the alternative body. Strings, numbers and
  // booleans are rejected, even an empty string.
  if (items.is_null() || items.empty()) {
    if (!items.is_null() && !items.is_array() && !items.is_object()) {
      throw TemplateError("render: cannot loop over " + listValue.TypeName());
    }
    state.RenderBody(otherwise);
    return;
  }
  if (!items.is_array() && !items.is_object())
    throw TemplateError("render: cannot loop over " + listValue.TypeName());
  std::size_t n = items.size(), i = 0;
  for (auto it = items.begin(); it != items.end(); ++it, ++i) {
    // Each pass gets a fresh frame, so a variable set in the body is gone in the next pass and
    // cannot overwrite an outer one, such as the list being looped over.
    state.PushFrame();
    // For the second of three elements this gives index 2, index0 1, first false, last false and
    // length 3.
    json loop = {{"index", i + 1}, {"index0", i}, {"first", i == 0}, {"last", i + 1 == n}, {"length", n}};
    state.Set("loop", Value(std::move(loop)));
    // it.key() is valid for maps only; for a list the key is the position counted from 0.
    json key = items.is_object() ? json(it.key()) : json(i);
    if (keyVar.empty()) {
      state.Set(valueVar, items.is_object() ? Value(std::move(key)) : Value::Borrow(*it));
    } else {
      state.Set(keyVar, Value(std::move(key)));
      state.Set(valueVar, Value::Borrow(*it));
    }
    state.RenderBody(body);
    state.PopFrame();
  }
}

// Writes to the innermost frame, so inside a loop or an include the variable ends with it. Owned
// makes the copy before the old value is replaced, which matters when the expression borrows from
// the same variable.
void SetNode::Render(RenderState& state) const { state.Set(name, state.Eval(*expr).Owned()); }

void IncludeNode::Render(RenderState& state) const {
  // The included template can read the variables around it, but those it sets disappear with this
  // frame.
  state.PushFrame();
  state.RenderBody(target->body);
  state.PopFrame();
}

// ---- the engine ----

namespace {

// Copies every file's text, so the engine no longer needs the tree once it is constructed.
std::map<std::string, std::string> sourcesOf(const fs::ReadOnlyTree& tree) {
  std::map<std::string, std::string> sources;
  for (const auto& path : tree.Files()) sources.emplace(path, std::string(*tree.Find(path)));
  return sources;
}

}  // namespace

Engine::Engine(std::map<std::string, std::string> sources, std::string extension)
    : sources_(std::move(sources)), extension_(std::move(extension)) {}

Engine::Engine(const fs::ReadOnlyTree& tree, std::string extension)
    : Engine(sourcesOf(tree), std::move(extension)) {}

Engine::~Engine() = default;

void Engine::AddFunc(std::string name, Function function) {
  std::lock_guard lock(mutex_);
  // Does not recompile: a set that is already compiled stays in use until Load is called.
  functions_[std::move(name)] = std::move(function);
}

void Engine::Load() {
  std::lock_guard lock(mutex_);
  // Replaces the current set even if there is one. Renders in progress keep theirs through their
  // shared pointer, and if compiling throws, the previous set remains.
  set_ = CompileAll(sources_, extension_, functions_);
}

// Compiles on first use. Holding the lock meanwhile makes concurrent first callers wait for one
// result instead of each compiling; after a failure the next call tries again.
std::shared_ptr<const TemplateSet> Engine::set() {
  std::lock_guard lock(mutex_);
  if (!set_) set_ = CompileAll(sources_, extension_, functions_);
  return set_;
}

bool Engine::Has(std::string_view name) { return set()->templates.count(name) != 0; }

std::string Engine::Render(std::string_view name, const json& data, std::string_view layout) {
  // Holding this pointer until the end keeps the nodes and literals alive even if Load swaps the
  // set during the render.
  auto templates = set();
  auto page = templates->templates.find(name);
  if (page == templates->templates.end())
    throw TemplateError(fmt::format("render: template {} does not exist", name));
  // The layout is looked up before the page is rendered, so a wrong name fails without that work.
  // An empty name means that the page is returned on its own.
  const Template* frame = nullptr;
  if (!layout.empty()) {
    auto it = templates->templates.find(layout);
    if (it == templates->templates.end())
      throw TemplateError(fmt::format("render: layout {} does not exist", layout));
    frame = it->second.get();
  }
  try {
    std::string pageOut;
    RenderState pageState(data, pageOut, nullptr);
    pageState.RenderBody(page->second->body);
    if (!frame) return pageOut;
    std::string out;
    // The page is complete before the layout starts. The layout gets a new state, so it sees the
    // same data but not the variables the page set; the page's output reaches it through embed.
    RenderState layoutState(data, out, &pageOut);
    layoutState.RenderBody(frame->body);
    return out;
  } catch (const TemplateError&) {
    throw;
  } catch (const std::exception& ex) {
    throw TemplateError(ex.what());
  }
}

}  // namespace quorvex::templates
