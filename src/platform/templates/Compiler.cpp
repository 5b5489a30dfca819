#include "platform/templates/Compiler.h"

#include <fmt/format.h>

#include <cctype>
#include <set>

#include "platform/templates/Nodes.h"
#include "utils/fs/fs.h"

namespace quorvex::templates {

namespace {

constexpr std::string_view kBuiltins[] = {"embed", "len", "eq",  "ne",  "lt", "le",
                                          "gt",    "ge",  "not", "and", "or"};

// ---- pieces of a template source: text, {{ output }}, {% tag %}, {# comment #} ----

struct Piece {
  enum class Kind { Text, Output, Tag };
  Kind kind;
  std::string text;
  int line;
  bool trimBefore = false;
  bool trimAfter = false;
};

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

int countLines(std::string_view s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

class Splitter {
 public:
  Splitter(std::string_view file, std::string_view src) : file_(file), src_(src) {}

  std::vector<Piece> Split() {
    std::vector<Piece> pieces;
    std::size_t pos = 0;
    int line = 1;
    while (pos < src_.size()) {
      std::size_t open = findOpen(pos);
      if (open == std::string_view::npos) {
        pieces.push_back({Piece::Kind::Text, std::string(src_.substr(pos)), line});
        break;
      }
      if (open > pos) {
        pieces.push_back({Piece::Kind::Text, std::string(src_.substr(pos, open - pos)), line});
        line += countLines(src_.substr(pos, open - pos));
      }
      char kind = src_[open + 1];
      std::string_view closer = kind == '{' ? "}}" : kind == '%' ? "%}" : "#}";
      std::size_t close = findClose(open + 2, closer, kind != '#');
      if (close == std::string_view::npos) fail(line, fmt::format("unclosed \"{{{}\"", kind));
      std::string_view inner = src_.substr(open + 2, close - open - 2);
      Piece piece{kind == '{' ? Piece::Kind::Output : Piece::Kind::Tag, "", line};
      if (!inner.empty() && inner.front() == '-') {
        piece.trimBefore = true;
        inner.remove_prefix(1);
      }
      if (!inner.empty() && inner.back() == '-') {
        piece.trimAfter = true;
        inner.remove_suffix(1);
      }
      piece.text = std::string(trimSpace(inner));
      line += countLines(src_.substr(open, close + 2 - open));
      pos = close + 2;
      if (kind == '#') {
        // A comment still honours its trim marks.
        piece.kind = Piece::Kind::Text;
        piece.text.clear();
      } else if (kind == '%' && piece.text == "raw") {
        std::size_t end = findEndRaw(pos);
        if (end == std::string_view::npos) fail(piece.line, "{% raw %} without {% endraw %}");
        pieces.push_back({Piece::Kind::Text, "", piece.line, piece.trimBefore, false});
        pieces.push_back({Piece::Kind::Text, std::string(src_.substr(pos, end - pos)), line});
        line += countLines(src_.substr(pos, end - pos));
        std::size_t endClose = src_.find("%}", end);
        pos = endClose + 2;
        continue;
      }
      pieces.push_back(std::move(piece));
    }
    applyTrims(pieces);
    return pieces;
  }

 private:
  std::size_t findOpen(std::size_t pos) const {
    while (true) {
      std::size_t at = src_.find('{', pos);
      if (at == std::string_view::npos || at + 1 >= src_.size()) return std::string_view::npos;
      char next = src_[at + 1];
      if (next == '{' || next == '%' || next == '#') return at;
      pos = at + 1;
    }
  }

  // The closing delimiter, skipping quoted strings inside actions.
  std::size_t findClose(std::size_t pos, std::string_view closer, bool quotes) const {
    char quote = 0;
    for (std::size_t i = pos; i + 1 < src_.size() + 1; ++i) {
      if (i >= src_.size()) break;
      char c = src_[i];
      if (quote) {
        if (c == '\\') {
          ++i;
        } else if (c == quote) {
          quote = 0;
        }
        continue;
      }
      if (quotes && (c == '"' || c == '\'')) {
        quote = c;
        continue;
      }
      if (src_.substr(i, closer.size()) == closer) return i;
    }
    return std::string_view::npos;
  }

  std::size_t findEndRaw(std::size_t pos) const {
    while (true) {
      std::size_t at = src_.find("{%", pos);
      if (at == std::string_view::npos) return at;
      std::size_t close = src_.find("%}", at + 2);
      if (close == std::string_view::npos) return close;
      std::string_view inner = src_.substr(at + 2, close - at - 2);
      if (!inner.empty() && inner.front() == '-') inner.remove_prefix(1);
      if (!inner.empty() && inner.back() == '-') inner.remove_suffix(1);
      if (trimSpace(inner) == "endraw") return at;
      pos = at + 2;
    }
  }

  static void applyTrims(std::vector<Piece>& pieces) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].trimBefore && i > 0 && pieces[i - 1].kind == Piece::Kind::Text) {
        std::string& t = pieces[i - 1].text;
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
      }
      if (pieces[i].trimAfter && i + 1 < pieces.size() && pieces[i + 1].kind == Piece::Kind::Text) {
        std::string& t = pieces[i + 1].text;
        std::size_t n = 0;
        while (n < t.size() && std::isspace(static_cast<unsigned char>(t[n]))) ++n;
        t.erase(0, n);
      }
    }
  }

  [[noreturn]] void fail(int line, const std::string& msg) const {
    throw TemplateError(fmt::format("template {}:{}: {}", file_, line, msg));
  }

  std::string_view file_;
  std::string_view src_;
};

// ---- expressions ----

struct Token {
  enum class Kind { Name, Number, String, Op, End };
  Kind kind;
  std::string text;
  json value;
};

class ExprParser {
 public:
  ExprParser(std::string_view file, int line, std::string_view src) : file_(file), line_(line) { lex(src); }

  ExprPtr ParseExpr() { return parseOr(); }

  bool AtEnd() const { return peek().kind == Token::Kind::End; }
  const Token& Peek() const { return peek(); }
  bool AcceptOp(std::string_view op) {
    if (peek().kind == Token::Kind::Op && peek().text == op) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool AcceptName(std::string_view name) {
    if (peek().kind == Token::Kind::Name && peek().text == name) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::string ExpectName() {
    if (peek().kind != Token::Kind::Name) Fail("a name expected, found \"" + peek().text + "\"");
    return tokens_[pos_++].text;
  }
  std::string ExpectString() {
    if (peek().kind != Token::Kind::String) Fail("a quoted text expected");
    return tokens_[pos_++].value.get<std::string>();
  }
  void ExpectOp(std::string_view op) {
    if (!AcceptOp(op)) Fail(fmt::format("\"{}\" expected, found \"{}\"", op, peek().text));
  }
  void ExpectEnd() {
    if (!AtEnd()) Fail("unexpected \"" + peek().text + "\"");
  }
  [[noreturn]] void Fail(const std::string& msg) const {
    throw TemplateError(fmt::format("template {}:{}: {}", file_, line_, msg));
  }

 private:
  const Token& peek() const { return tokens_[pos_]; }

  void lex(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        std::size_t j = i;
        while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
        tokens_.push_back({Token::Kind::Name, std::string(s.substr(i, j - i)), {}});
        i = j;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        std::size_t j = i;
        bool dot = false;
        while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) ||
                                (s[j] == '.' && !dot && j + 1 < s.size() &&
                                 std::isdigit(static_cast<unsigned char>(s[j + 1]))))) {
          dot |= s[j] == '.';
          ++j;
        }
        std::string text(s.substr(i, j - i));
        json value;
        try {
          value = dot ? json(std::stod(text)) : json(std::stoll(text));
        } catch (const std::out_of_range&) {
          throw TemplateError(fmt::format("template {}:{}: number {} is too large", file_, line_, text));
        }
        tokens_.push_back({Token::Kind::Number, text, value});
        i = j;
      } else if (c == '"' || c == '\'') {
        std::string out;
        std::size_t j = i + 1;
        for (; j < s.size() && s[j] != c; ++j) {
          if (s[j] == '\\' && j + 1 < s.size()) {
            char e = s[++j];
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
          } else {
            out += s[j];
          }
        }
        if (j >= s.size()) Fail("unclosed quoted text");
        tokens_.push_back({Token::Kind::String, std::string(s.substr(i, j + 1 - i)), json(out)});
        i = j + 1;
      } else {
        static constexpr std::string_view kTwo[] = {"==", "!=", "<=", ">="};
        std::string op(1, c);
        for (auto two : kTwo) {
          if (s.substr(i, 2) == two) op = std::string(two);
        }
        if (std::string_view("=!<>+-~()[]{},.:").find(c) == std::string_view::npos) {
          Fail(fmt::format("unexpected character \"{}\"", c));
        }
        tokens_.push_back({Token::Kind::Op, op, {}});
        i += op.size();
      }
    }
    tokens_.push_back({Token::Kind::End, "end of expression", {}});
  }

  ExprPtr make(Expr::Kind kind, std::string name = {}) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->name = std::move(name);
    e->line = line_;
    return e;
  }

  ExprPtr binary(std::string op, ExprPtr a, ExprPtr b) {
    auto e = make(Expr::Kind::Binary, std::move(op));
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
  }

  ExprPtr parseOr() {
    auto left = parseAnd();
    while (AcceptName("or")) left = binary("or", std::move(left), parseAnd());
    return left;
  }
  ExprPtr parseAnd() {
    auto left = parseNot();
    while (AcceptName("and")) left = binary("and", std::move(left), parseNot());
    return left;
  }
  ExprPtr parseNot() {
    if (AcceptName("not")) {
      auto e = make(Expr::Kind::Unary, "not");
      e->args.push_back(parseNot());
      return e;
    }
    return parseCompare();
  }
  ExprPtr parseCompare() {
    auto left = parseAdd();
    for (std::string_view op : {"==", "!=", "<=", ">=", "<", ">"}) {
      if (AcceptOp(op)) return binary(std::string(op), std::move(left), parseAdd());
    }
    if (AcceptName("in")) return binary("in", std::move(left), parseAdd());
    return left;
  }
  ExprPtr parseAdd() {
    auto left = parseUnary();
    while (true) {
      std::string op;
      for (std::string_view o : {"+", "-", "~"}) {
        if (AcceptOp(o)) op = std::string(o);
      }
      if (op.empty()) return left;
      left = binary(op, std::move(left), parseUnary());
    }
  }
  ExprPtr parseUnary() {
    if (AcceptOp("-")) {
      auto e = make(Expr::Kind::Unary, "-");
      e->args.push_back(parseUnary());
      return e;
    }
    return parsePostfix();
  }
  ExprPtr parsePostfix() {
    auto e = parsePrimary();
    while (true) {
      if (AcceptOp(".")) {
        auto m = make(Expr::Kind::Member, ExpectName());
        m->args.push_back(std::move(e));
        e = std::move(m);
      } else if (AcceptOp("[")) {
        auto ix = make(Expr::Kind::Index);
        ix->args.push_back(std::move(e));
        ix->args.push_back(ParseExpr());
        ExpectOp("]");
        e = std::move(ix);
      } else {
        return e;
      }
    }
  }
  ExprPtr parsePrimary() {
    const Token& t = peek();
    if (t.kind == Token::Kind::Number || t.kind == Token::Kind::String) {
      auto e = make(Expr::Kind::Literal);
      e->literal = t.value;
      ++pos_;
      return e;
    }
    if (t.kind == Token::Kind::Name) {
      std::string name = t.text;
      ++pos_;
      if (name == "true" || name == "false") {
        auto e = make(Expr::Kind::Literal);
        e->literal = name == "true";
        return e;
      }
      if (name == "null" || name == "none") return make(Expr::Kind::Literal);
      if (AcceptOp("(")) return parseCall(std::move(name));
      return make(Expr::Kind::Var, std::move(name));
    }
    if (AcceptOp("(")) {
      auto e = ParseExpr();
      ExpectOp(")");
      return e;
    }
    if (AcceptOp("[")) {
      auto e = make(Expr::Kind::List);
      if (!AcceptOp("]")) {
        do {
          e->args.push_back(ParseExpr());
        } while (AcceptOp(","));
        ExpectOp("]");
      }
      return e;
    }
    if (AcceptOp("{")) {
      auto e = make(Expr::Kind::Map);
      if (!AcceptOp("}")) {
        do {
          std::string key = peek().kind == Token::Kind::Name ? ExpectName() : ExpectString();
          ExpectOp(":");
          e->named.emplace_back(std::move(key), ParseExpr());
        } while (AcceptOp(","));
        ExpectOp("}");
      }
      return e;
    }
    Fail("unexpected \"" + t.text + "\"");
  }
  ExprPtr parseCall(std::string name) {
    auto e = make(Expr::Kind::Call, std::move(name));
    if (AcceptOp(")")) return e;
    do {
      if (peek().kind == Token::Kind::Name && pos_ + 1 < tokens_.size() &&
          tokens_[pos_ + 1].kind == Token::Kind::Op && tokens_[pos_ + 1].text == "=") {
        std::string key = ExpectName();
        ExpectOp("=");
        e->named.emplace_back(std::move(key), ParseExpr());
      } else {
        if (!e->named.empty()) Fail("a positional argument after a named one");
        e->args.push_back(ParseExpr());
      }
    } while (AcceptOp(","));
    ExpectOp(")");
    return e;
  }

  std::string_view file_;
  int line_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

// ---- the compiler of a whole set ----

class Compiler {
 public:
  Compiler(const std::map<std::string, std::string>& sources, std::string_view extension,
           const std::map<std::string, Function, std::less<>>& functions)
      : sources_(sources), extension_(extension), functions_(functions) {}

  std::shared_ptr<const TemplateSet> Run() {
    auto set = std::make_shared<TemplateSet>();
    for (const auto& [path, _] : sources_) {
      if (path.size() > extension_.size() && path.ends_with(extension_)) {
        auto t = compile(path);
        set->templates.emplace(t->name, t);
      }
    }
    return set;
  }

 private:
  std::shared_ptr<const Template> compile(const std::string& file) {
    if (auto it = done_.find(file); it != done_.end()) return it->second;
    if (!inProgress_.insert(file).second) throw TemplateError("template " + file + ": includes itself");
    auto t = std::make_shared<Template>();
    std::vector<Expr*> outerCalls = std::move(calls_);
    calls_.clear();
    t->file = file;
    t->name = file.substr(0, file.size() - extension_.size());
    const std::vector<Piece> pieces = Splitter(file, sources_.at(file)).Split();
    std::size_t pos = 0;
    ContextScanner scanner;
    std::string stop;
    t->body = parseBody(*t, pieces, pos, scanner, {}, stop);
    link(*t);
    calls_ = std::move(outerCalls);
    inProgress_.erase(file);
    done_.emplace(file, t);
    return t;
  }

  // The source path an include names, relative to the including file.
  std::string resolve(const Template& from, const std::string& arg, bool templateFile, int line) {
    std::string joined;
    if (!arg.empty() && arg.front() == '/') {
      joined = arg.substr(1);
    } else {
      auto slash = from.file.rfind('/');
      joined = slash == std::string::npos ? arg : from.file.substr(0, slash + 1) + arg;
    }
    auto clean = fs::CleanRelative(joined);
    if (clean) {
      if (sources_.count(*clean)) return *clean;
      if (templateFile && sources_.count(*clean + extension_)) return *clean + extension_;
    }
    throw TemplateError(fmt::format("template {}:{}: included file {} does not exist", from.file, line, arg));
  }

  Body parseBody(Template& t, const std::vector<Piece>& pieces, std::size_t& pos, ContextScanner& scanner,
                 std::initializer_list<std::string_view> stops, std::string& stopTag) {
    Body body;
    while (pos < pieces.size()) {
      const Piece& p = pieces[pos++];
      if (p.kind == Piece::Kind::Text) {
        if (p.text.empty()) continue;
        scanner.Feed(p.text);
        body.push_back(std::make_unique<TextNode>(p.line, p.text));
        continue;
      }
      ExprParser ep(t.file, p.line, p.text);
      if (p.kind == Piece::Kind::Output) {
        auto expr = ep.ParseExpr();
        ep.ExpectEnd();
        collect(*expr);
        body.push_back(std::make_unique<OutputNode>(p.line, std::move(expr), scanner.Current()));
        continue;
      }
      std::string keyword = ep.ExpectName();
      for (auto s : stops) {
        if (keyword == s) {
          stopTag = p.text;
          return body;
        }
      }
      if (keyword == "if") {
        auto node = std::make_unique<IfNode>(p.line);
        auto cond = ep.ParseExpr();
        ep.ExpectEnd();
        while (true) {
          collect(*cond);
          std::string tag;
          Body branch = parseBody(t, pieces, pos, scanner, {"elif", "else", "endif"}, tag);
          node->branches.emplace_back(std::move(cond), std::move(branch));
          ExprParser tp(t.file, pieces[pos - 1].line, tag);
          std::string kw = tag.empty() ? "" : tp.ExpectName();
          if (kw == "elif") {
            cond = tp.ParseExpr();
            tp.ExpectEnd();
            continue;
          }
          if (kw == "else") {
            tp.ExpectEnd();
            node->otherwise = parseBody(t, pieces, pos, scanner, {"endif"}, tag);
            if (tag.empty()) ep.Fail("{% if %} without {% endif %}");
          } else if (kw != "endif") {
            ep.Fail("{% if %} without {% endif %}");
          }
          break;
        }
        body.push_back(std::move(node));
      } else if (keyword == "for") {
        auto node = std::make_unique<ForNode>(p.line);
        node->valueVar = ep.ExpectName();
        if (ep.AcceptOp(",")) {
          node->keyVar = std::move(node->valueVar);
          node->valueVar = ep.ExpectName();
        }
        if (!ep.AcceptName("in")) ep.Fail("\"in\" expected in {% for %}");
        node->list = ep.ParseExpr();
        ep.ExpectEnd();
        collect(*node->list);
        std::string tag;
        node->body = parseBody(t, pieces, pos, scanner, {"else", "endfor"}, tag);
        if (tag == "else") node->otherwise = parseBody(t, pieces, pos, scanner, {"endfor"}, tag);
        if (tag.empty()) ep.Fail("{% for %} without {% endfor %}");
        body.push_back(std::move(node));
      } else if (keyword == "set") {
        std::string name = ep.ExpectName();
        ep.ExpectOp("=");
        auto expr = ep.ParseExpr();
        ep.ExpectEnd();
        collect(*expr);
        body.push_back(std::make_unique<SetNode>(p.line, std::move(name), std::move(expr)));
      } else if (keyword == "include") {
        std::string path = resolve(t, ep.ExpectString(), true, p.line);
        ep.ExpectEnd();
        if (!path.ends_with(extension_)) ep.Fail("include of a file that is not a template: " + path);
        body.push_back(std::make_unique<IncludeNode>(p.line, compile(path)));
      } else if (keyword == "include_raw") {
        std::string path = resolve(t, ep.ExpectString(), false, p.line);
        ep.ExpectEnd();
        body.push_back(std::make_unique<TextNode>(p.line, sources_.at(path)));
      } else if (keyword == "import") {
        std::string path = resolve(t, ep.ExpectString(), true, p.line);
        ep.ExpectEnd();
        auto other = compile(path);
        for (const auto& [name, macro] : other->macros) {
          if (macro->file == other->file) t.macros[name] = macro;
        }
      } else if (keyword == "macro") {
        auto macro = std::make_shared<Macro>();
        macro->name = ep.ExpectName();
        macro->file = t.file;
        ep.ExpectOp("(");
        if (!ep.AcceptOp(")")) {
          do {
            std::string param = ep.ExpectName();
            ExprPtr def;
            if (ep.AcceptOp("=")) {
              def = ep.ParseExpr();
              collect(*def);
            }
            macro->params.emplace_back(std::move(param), std::move(def));
          } while (ep.AcceptOp(","));
          ep.ExpectOp(")");
        }
        ep.ExpectEnd();
        ContextScanner macroScanner;
        std::string tag;
        macro->body = parseBody(t, pieces, pos, macroScanner, {"endmacro"}, tag);
        if (tag.empty()) ep.Fail("{% macro %} without {% endmacro %}");
        t.macros[macro->name] = macro;
      } else {
        ep.Fail("unknown tag \"" + keyword + "\"");
      }
    }
    if (stops.size() != 0) stopTag.clear();
    return body;
  }

  // Remembers every call of the template being compiled, to bind it once all macros are known.
  void collect(Expr& e) {
    if (e.kind == Expr::Kind::Call) calls_.push_back(&e);
    for (auto& a : e.args) collect(*a);
    for (auto& [_, a] : e.named) collect(*a);
  }

  void link(Template& t) {
    for (Expr* call : calls_) {
      if (auto m = t.macros.find(call->name); m != t.macros.end()) {
        call->target = Expr::Target::Macro;
        call->macro = m->second;
      } else if (auto f = functions_.find(call->name); f != functions_.end()) {
        call->target = Expr::Target::Function;
        call->function = &f->second;
      } else if (IsBuiltin(call->name)) {
        call->target = Expr::Target::Builtin;
      } else {
        throw TemplateError(
            fmt::format("template {}:{}: function {} is not defined", t.file, call->line, call->name));
      }
    }
    calls_.clear();
  }

  const std::map<std::string, std::string>& sources_;
  std::string extension_;
  const std::map<std::string, Function, std::less<>>& functions_;
  std::map<std::string, std::shared_ptr<const Template>> done_;
  std::set<std::string> inProgress_;
  std::vector<Expr*> calls_;
};

}  // namespace

bool IsBuiltin(std::string_view name) {
  for (auto b : kBuiltins) {
    if (b == name) return true;
  }
  return false;
}

std::shared_ptr<const TemplateSet> CompileAll(const std::map<std::string, std::string>& sources,
                                              std::string_view extension,
                                              const std::map<std::string, Function, std::less<>>& functions) {
  return Compiler(sources, extension, functions).Run();
}

}  // namespace quorvex::templates
